// Parse and write throughput of the JSON library beside nlohmann/json,
// RapidJSON and JsonCpp, on inputs made here: a print task of about 20 KB,
// an array of orders of about 1 MB and a text-heavy file of Chinese strings.
// Bytes processed are the UTF-8 bytes of the input for every library.
#include <benchmark/benchmark.h>
#include <json/json.h>  // JsonCpp
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>

#include "json/JsonText.h"
#include "json/JsonValue.h"

namespace {

// A small deterministic generator, so that every run sees the same input.
class Lcg {
 public:
  std::uint32_t Next() {
    // Unsigned 64-bit arithmetic wraps around by definition, so the step needs no explicit
    // modulus.
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // The shift keeps the upper 31 bits. The low bits of such a generator repeat after short
    // periods, and Below, which takes a remainder, would show that.
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  // Gives 0 to n - 1. n must be positive, as zero would divide by zero.
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }

 private:
  // Each input builder makes its own Lcg and so starts from this same seed. Changing one builder
  // leaves the inputs of the others as they were.
  std::uint64_t state_ = 0x5eed;
};

const char* const kDishes[] = {"宫保鸡丁", "麻婆豆腐", "Beef noodle soup", "扬州炒饭", "Spring rolls",
                               "糖醋里脊", "Hot & sour soup", "小笼包",   "Green tea", "鱼香肉丝"};
// These go into the JSON text as they stand, so quotes must already be escaped for JSON: the fifth
// note reaches the parser as \"on the side\".
const char* const kNotes[] = {"", "少辣", "no onions", "打包", "extra sauce \\\"on the side\\\"", "不要香菜"};

// A number from 1.00 to 200.99, always with two decimals. Item and Orders insert it without
// quotes, so the parsers read a fraction and not a string.
std::string Price(Lcg& r) {
  return std::to_string(r.Below(200) + 1) + "." + std::to_string(r.Below(10)) + std::to_string(r.Below(10));
}

std::string Item(Lcg& r, int id) {
  // The bounds 10 here and 6 below are the lengths of kDishes and kNotes and must change with
  // them. An id of 7 gives item_id 3007.
  std::string s = "{\"item_id\":" + std::to_string(3000 + id) + ",\"name\":\"" + kDishes[r.Below(10)] +
                  "\",\"qty\":" + std::to_string(r.Below(5) + 1) + ",\"price\":" + Price(r) + ",\"note\":\"" +
                  kNotes[r.Below(6)] + "\",\"done\":" + (r.Below(2) ? "true" : "false") +
                  ",\"condiments\":[\"加饭\",\"打包\"]}";
  return s;
}

std::string PrintTask() {
  Lcg r;
  std::string s =
      "{\"template\":\"send_order\",\"printer_type\":0,\"printer_name\":\"厨房打印机\",\"num\":2.00,"
      "\"serial\":1042,\"table\":\"A12\",\"check_number\":17,\"time\":\"2024-03-05 12:34:56\",\"items\":[";
  // The size is tested before each item is added, so the text passes 20,000 bytes by less than one
  // item plus the closing brackets. Only the first item goes without a comma.
  for (int i = 0; s.size() < 20000; ++i) s += (i ? "," : "") + Item(r, i);
  return s + "]}";
}

std::string Orders() {
  Lcg r;
  std::string s = "[";
  for (int o = 0; s.size() < 1000000; ++o) {
    s += (o ? "," : "");
    // Order 0 gets order_id 100000, and check_number starts again at 0 with order 500. The null,
    // the nested array and the mixed number forms give the parsers more than strings to handle.
    s += "{\"order_id\":" + std::to_string(100000 + o) + ",\"check_number\":" + std::to_string(o % 500) +
         ",\"table\":\"T" + std::to_string(r.Below(60)) + "\",\"guests\":" + std::to_string(r.Below(12) + 1) +
         ",\"total\":" + Price(r) + ",\"is_make\":" + std::to_string(r.Below(4)) + ",\"vip\":null,\"items\":[";
    const int items = r.Below(4) + 1;
    // Item ids start again at 3000 in each order, which holds one to four items.
    for (int i = 0; i < items; ++i) s += (i ? "," : "") + Item(r, i);
    s += "]}";
  }
  return s + "]";
}

std::string ChineseText() {
  Lcg r;
  const char* const words[] = {"厨房", "订单", "已经", "完成", "请", "取餐", "顾客", "桌号", "等待", "上菜",
                               "打印", "菜品", "备注", "谢谢", "光临", "，",   "。"};
  std::string s = "[";
  for (int n = 0; s.size() < 1000000; ++n) {
    std::string text;
    const int len = 40 + r.Below(200);
    // 17 is the length of words. Each entry is one or two characters of three UTF-8 bytes, so 40
    // to 239 draws make a text of 120 to 1,434 bytes.
    for (int k = 0; k < len; ++k) text += words[r.Below(17)];
    s += (n ? "," : "");
    s += "{\"id\":" + std::to_string(n) + ",\"title\":\"" + kDishes[r.Below(10)] + "\",\"text\":\"" + text +
         "\",\"lang\":\"zh-CN\"}";
  }
  return s + "]";
}

const std::string& Input(int which) {
  // All three inputs are built together on the first call and live until the program ends, so
  // callers may keep the reference. The benchmarks make that call before their timed loops. which
  // is not checked and must be 0 to 2.
  static const std::string inputs[] = {PrintTask(), Orders(), ChineseText()};
  return inputs[which];
}

void Label(benchmark::State& state, int which) {
  static const char* const names[] = {"print task 20 KB", "orders 1 MB", "Chinese text 1 MB"};
  state.SetLabel(names[which]);
  // Call this after the timed loop, when the iteration count is final. The write benchmarks are
  // also rated by input size, not by what they produce.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(Input(which).size()));
}

// ---- parse ------------------------------------------------------------------

void BM_Parse_Tarvolin(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string& in = Input(which);
  for (auto _ : state) {
    // Built inside the loop, so freeing the parsed tree is timed too, as it is for the other
    // libraries.
    JsonValue v;
    if (!v.ParseBytes(in, 0xC1)) throw std::runtime_error("parse failed");
    benchmark::DoNotOptimize(v);
  }
  Label(state, which);
}

// The parser alone, on text already converted to wide characters.
void BM_ParseWide_Tarvolin(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  // Converted once, outside the timing. Label still counts the UTF-8 bytes, so the rate can be set
  // beside BM_Parse_Tarvolin.
  const std::wstring in = jsontext::FromUtf8(Input(which));
  for (auto _ : state) {
    JsonValue v;
    if (!v.Parse(in, 0xC1)) throw std::runtime_error("parse failed");
    benchmark::DoNotOptimize(v);
  }
  Label(state, which);
}

void BM_Parse_Nlohmann(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string& in = Input(which);
  for (auto _ : state) {
    // parse throws on malformed input by default, so no result needs checking.
    nlohmann::json j = nlohmann::json::parse(in);
    benchmark::DoNotOptimize(j);
  }
  Label(state, which);
}

void BM_Parse_RapidJson(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string& in = Input(which);
  for (auto _ : state) {
    rapidjson::Document d;
    // The length is passed along, and this form of Parse leaves its source unchanged, which the
    // shared input requires.
    d.Parse(in.c_str(), in.size());
    if (d.HasParseError()) throw std::runtime_error("parse failed");
    benchmark::DoNotOptimize(d);
  }
  Label(state, which);
}

void BM_Parse_JsonCpp(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string& in = Input(which);
  Json::CharReaderBuilder builder;
  // The reader is made once and reused; only the parsing and the result tree are timed.
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  for (auto _ : state) {
    Json::Value root;
    std::string errors;
    if (!reader->parse(in.data(), in.data() + in.size(), &root, &errors)) throw std::runtime_error(errors);
    benchmark::DoNotOptimize(root);
  }
  Label(state, which);
}

// ---- write ------------------------------------------------------------------

void BM_Write_Tarvolin(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  JsonValue v;
  v.ParseBytes(Input(which), 0xC1);
  // Kept across iterations, so a pass can reuse the capacity left by the one before. The loops for
  // the other libraries start with a new string or buffer each time.
  std::wstring out;
  for (auto _ : state) {
    v.Write(out);
    benchmark::DoNotOptimize(out.data());
  }
  Label(state, which);
}

// Writing and converting to UTF-8, as the text goes out to the SMS service.
void BM_WriteUtf8_Tarvolin(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  JsonValue v;
  v.ParseBytes(Input(which), 0xC1);
  std::wstring out;
  for (auto _ : state) {
    v.Write(out);
    // A new string on each pass, so its allocation is part of the measured cost.
    std::string bytes = jsontext::ToUtf8(out);
    benchmark::DoNotOptimize(bytes.data());
  }
  Label(state, which);
}

void BM_Write_Nlohmann(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const nlohmann::json j = nlohmann::json::parse(Input(which));
  for (auto _ : state) {
    // dump without arguments writes compact text, with no indentation or line breaks.
    std::string out = j.dump();
    benchmark::DoNotOptimize(out.data());
  }
  Label(state, which);
}

void BM_Write_RapidJson(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  rapidjson::Document d;
  d.Parse(Input(which).c_str());
  for (auto _ : state) {
    // A fresh buffer for each pass, so growing it is timed as well.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    d.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  Label(state, which);
}

void BM_Write_JsonCpp(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  Json::Value root;
  Json::CharReaderBuilder rb;
  std::unique_ptr<Json::CharReader> reader(rb.newCharReader());
  std::string errors;
  // The begin and end pointers belong to the same string only because Input returns a reference to
  // a stored one.
  reader->parse(Input(which).data(), Input(which).data() + Input(which).size(), &root, &errors);
  Json::StreamWriterBuilder wb;
  // An empty indentation makes JsonCpp write everything on one line. Its default would add
  // whitespace that the other writers leave out.
  wb["indentation"] = "";
  for (auto _ : state) {
    std::string out = Json::writeString(wb, root);
    benchmark::DoNotOptimize(out.data());
  }
  Label(state, which);
}

}  // namespace

// DenseRange includes both ends, so each benchmark runs for inputs 0, 1 and 2. A further input
// needs an entry in Input, a name in Label and a higher bound here.
BENCHMARK(BM_Parse_Tarvolin)->DenseRange(0, 2);
BENCHMARK(BM_ParseWide_Tarvolin)->DenseRange(0, 2);
BENCHMARK(BM_Parse_Nlohmann)->DenseRange(0, 2);
BENCHMARK(BM_Parse_RapidJson)->DenseRange(0, 2);
BENCHMARK(BM_Parse_JsonCpp)->DenseRange(0, 2);
BENCHMARK(BM_Write_Tarvolin)->DenseRange(0, 2);
BENCHMARK(BM_WriteUtf8_Tarvolin)->DenseRange(0, 2);
BENCHMARK(BM_Write_Nlohmann)->DenseRange(0, 2);
BENCHMARK(BM_Write_RapidJson)->DenseRange(0, 2);
BENCHMARK(BM_Write_JsonCpp)->DenseRange(0, 2);

BENCHMARK_MAIN();
