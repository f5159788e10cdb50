// The print service's costs and its throughput.
//
// BM_RenderTicket     a 40-element kitchen ticket with 30 dishes rendered and
//                     encoded by the real renderer and ESC/POS printer into a
//                     printer that counts what it is given: time, bytes and
//                     writes (each write is one send() on a network printer)
//                     per ticket; with and without a bar code and a QR code.
// BM_Picture          ConvertToDots and the raster bands of a photo-like
//                     picture (gradients with seeded noise) 576 dots wide,
//                     240 and 1,200 rows.
// BM_TasksPerSecond   tasks from the file drop to the last byte at 1, 4 and
//                     16 network printers that read at a receipt printer's
//                     pace, and 16 of which one is silent. The real intake
//                     runs in this process: the print folder watcher, the
//                     main loop, ProcessDirTask with its settling pause, a
//                     print thread per printer with its rest after each
//                     ticket, the shipped templates, TCP to the printers.
//                     Tasks are written as the kitchen display writes them.
//
// Run by hand: build/bench/print_bench [--benchmark_filter=...]. It runs
// itself in a network namespace of its own (printers at 127.0.0.x:9100). The
// service's log goes to print_bench.log beside the program.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "brenvolt/core/PrintJob.h"
#include "brenvolt/core/RefData.h"
#include "json/JsonValue.h"
#include "platform/DirWatcher.h"
#include "platform/FileOps.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "tests/support/EscPosDecoder.h"
#include "tests/support/NetnsReexec.h"
#include "tests/support/PrinterSink.h"
#include "tests/support/PrintTasks.h"
#include "tests/support/TestSupport.h"
#include "tickspool/ESCPrinter.h"
#include "tickspool/EscPosCommands.h"
#include "tickspool/FolderHandlers.h"
#include "tickspool/Picture.h"
#include "tickspool/FolderScan.h"
#include "tickspool/PrintTemplate.h"
#include "tickspool/PrintThread.h"
#include "tickspool/Printer.h"
#include "tickspool/Renderer.h"
#include "tickspool/ServiceState.h"
#include "tickspool/TaskIntake.h"
#include "tickspool/TickspoolApp.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

namespace {

// ---- Tickets ----

const wchar_t* const kDishes[][4] = {
    {L"宫保鸡丁", L"Kung pao chicken", L"份", L"少辣 加花生"},
    {L"鱼香肉丝", L"Yu-shiang pork", L"份", L"不要葱"},
    {L"麻婆豆腐", L"Mapo tofu", L"份", L"中辣"},
    {L"清蒸鲈鱼", L"Steamed sea bass", L"条", L"姜丝另放"},
    {L"扬州炒饭", L"Yangzhou fried rice", L"碗", L"加蛋 x 1"},
    {L"酸辣汤", L"Hot and sour soup", L"碗", L"少醋"},
    {L"北京烤鸭", L"Peking duck", L"只", L"片皮 配饼 x 12"},
    {L"小笼包", L"Soup dumplings", L"笼", L"趁热上"},
};

// A kitchen display print job (the members it writes) with `items` dishes.
// `bill` adds the amounts and codes a bill-like template can use.
JsonValue KitchenTask(int serial, const std::string& printer, int items, bool bill) {
  JsonValue task = testsupport::KitchenTicketHead(serial, printer);
  task[L"tbl_name"] = L"A5";
  task[L"emp_name"] = L"李明";
  task[L"chk_name"] = L"王先生";
  task[L"tbl_id"] = 5;
  task[L"chk_num"] = 1000 + serial;
  task[L"gst_num"] = 4;
  task[L"time"] = L"2024-05-01 19:30";
  task[L"customer_name"] = L"王先生";
  task[L"customer_phone"] = L"*******5678";
  task[L"customer_address"] = L"长安街 1 号 3 楼";
  task[L"remark"] = L"客人赶时间，先上凉菜";
  JsonValue list;
  double subtotal = 0;
  for (int i = 0; i < items; ++i) {
    const auto& d = kDishes[i % (sizeof kDishes / sizeof kDishes[0])];
    const double num = 1 + i % 3, price = 18 + 2 * (i % 7);
    subtotal += num * price;
    list.Append(testsupport::TicketItem(num, std::wstring(d[0]) + (i % 5 == 0 ? L"(加急)" : L""), d[1], num * price,
                                        price, d[2], d[3]));
  }
  task[L"items"] = std::move(list);
  if (bill) {
    task[L"subtotal"] = subtotal;
    task[L"dis_val"] = subtotal * 0.05;
    task[L"srv_val"] = subtotal * 0.10;
    task[L"tax"] = subtotal * 0.06;
    task[L"chk_total"] = subtotal * 1.11;
    task[L"pay_val"] = 2000.0;
    task[L"change"] = 2000.0 - subtotal * 1.11;
    task[L"tainfo"] = L"外卖 18:10 取餐";
    task[L"customer_zip_code"] = L"100000";
    task[L"barcode"] = L"20240501001001";
    task[L"qrcode_text"] = L"https://order.example/r/20240501001001?t=A5";
  }
  return task;
}

// 40 elements: the shipped 80 mm kitchen ticket's head and dish list, then a
// bill's totals and footer; with `codes` two footer lines are a bar code and
// a QR code.
std::wstring TicketTemplate(bool codes) {
  std::vector<std::wstring> e = {
      LR"({"value":"head","format":"%s\n","size":2,"align":1,"style":1})",
      LR"({"format":"================================================\n"})",
      LR"({"value":"tbl_name","format":"桌号: %s\n","size":2,"style":1})",
      LR"({"value":"chk_num","format":"单号: %d\n","size":2,"style":1})",
      LR"({"value":"gst_num","format":"人数: %d\n","size":2})",
      LR"({"value":"time","format":"时间: %s\n","size":2})",
      LR"({"value":"emp_name","format":"服务员: %s\n","size":2})",
      LR"({"value":"chk_name","format":"单名: %s\n","size":2})",
      LR"({"value":"customer_name","format":"顾客: %s\n","size":2})",
      LR"({"value":"customer_phone","format":"电话: %s\n"})",
      LR"({"value":"customer_address","format":"地址: %s\n","size":2})",
      LR"({"value":"serial","format":"流水号: %d\n"})",
      LR"({"value":"remark","format":"备注: %s\n","size":2,"style":1})",
      LR"({"format":"------------------------------------------------\n"})",
      LR"({"arryname":"items","value":[
          {"value":"num","format":"%g","size":2,"style":1},
          {"value":"unit","format":"%s ","size":2,"style":1},
          {"value":"name","format":"%s","size":2,"style":1},
          {"format":"\n","size":2,"style":1},
          {"value":"name2","format":"  %s\n"},
          {"value":"desc","format":"  * %s\n","size":3,"style":1},
          {"value":"total","format":"%38.2f\n"}]})",
      LR"({"format":"------------------------------------------------\n"})",
      LR"({"value":"subtotal","format":"小计:%40.2f\n"})",
      LR"({"value":"dis_val","format":"折扣:%40.2f\n"})",
      LR"({"value":"srv_val","format":"服务费:%38.2f\n"})",
      LR"({"value":"tax","format":"税:%42.2f\n"})",
      LR"({"value":"chk_total","format":"合计: %.2f\n","size":2,"style":1,"align":2})",
      LR"({"value":"pay_val","format":"已付:%40.2f\n"})",
      LR"({"value":"change","format":"找零:%40.2f\n"})",
      LR"({"format":"================================================\n"})",
      LR"({"value":"tainfo","format":"%s\n","size":3})",
      LR"({"value":"customer_zip_code","format":"邮编: %s\n"})",
      LR"({"value":"tbl_id","format":"台号 %d\n"})",
      LR"({"format":"请尽快出品\n","align":1,"style":1})",
      codes ? LR"({"value":"barcode","align":1,"left":8})" : LR"({"format":"Order 20240501001001\n","align":1})",
      codes ? LR"({"value":"qrcode_text","align":1})" : LR"({"format":"order.example/r/20240501001001\n","align":1})",
      LR"({"format":"谢谢惠顾  Thank you\n","align":1,"size":4})",
      LR"({"format":"美味餐厅 Delicious Restaurant\n","align":1,"style":1})",
      LR"({"format":"地址: 长安街 88 号\n","align":1})",
      LR"({"format":"电话: 010-12345678\n","align":1})",
      LR"({"format":"营业时间 10:00-22:00\n","align":1})",
      LR"({"format":"WIFI: Delicious / 88888888\n","align":1})",
      LR"({"format":"------------------------------------------------\n"})",
      LR"({"format":"欢迎再次光临\n","align":1,"style":2})",
      LR"({"format":"\n"})",
      LR"({"format":"\n"})",
  };
  std::wstring general;
  for (const std::wstring& s : e) general += (general.empty() ? L"" : L",") + s;
  return L"{\"width\":80,\"general\":[" + general + L"]}";
}

// What is wrong with a printed kitchen ticket, or empty: its dishes, its
// one cut, its bar code and QR code when asked, every byte understood.
std::string TicketProblem(const std::string& bytes, int dishes, bool codes) {
  const testsupport::EscPosDecoded d = testsupport::DecodeEscPos(bytes);
  if (!d.problems.empty()) return "ticket bytes not understood: " + d.problems.front();
  int found = 0;
  for (const std::wstring& line : d.lines) found += line.find(L"宫保鸡丁") != std::wstring::npos ? 1 : 0;
  const int expected = (dishes + 7) / 8;  // the first of the eight dishes, once per round
  if (found != expected) return "ticket with " + std::to_string(found) + " of " + std::to_string(expected) + " lines of the first dish";
  if (d.Count("GS V") != 1) return "ticket without its one cut";
  if (codes && (d.barcodes.size() != 1 || d.bands.empty())) return "ticket without its bar code and QR code";
  return {};
}

// ---- 1. Render and encode ----

struct Counts {
  std::size_t writes = 0;
  std::size_t bytes = 0;
  std::string* record = nullptr;  // the bytes, for the check before the timing
};
Counts g_counts;  // the benchmark thread only

// The real ESC/POS printer with a transport that only counts.
class CountingPrinter : public tickspool::ESCPrinter {
 public:
  int Open(const std::wstring&, int type, int, int, int, int) override {
    printerType_ = type;
    return Initialise() ? tickspool::kOpenOk : tickspool::kOpenDeviceFailed;
  }
  std::size_t Write(const void* bytes, std::size_t length) override {
    ++g_counts.writes;
    g_counts.bytes += length;
    if (g_counts.record) g_counts.record->append(static_cast<const char*>(bytes), length);
    return length;
  }
};

std::unique_ptr<tickspool::Printer> CountingFactory(const JsonValue& task, int* code) {
  auto printer = std::make_unique<CountingPrinter>();
  if (const JsonValue* w = task.FindMember(L"paper_width")) printer->paperWidth = w->AsInt();
  const int c = printer->Open(L"", 3, 0, 0, 0, 0);
  if (code) *code = c;
  if (c != 0) return nullptr;
  return printer;
}

void BM_RenderTicket(benchmark::State& state) {
  const bool codes = state.range(0) != 0;
  tickspool::ResetStateForTest();
  tickspool::g_nDecimalPlaces = 2;
  tickspool::g_strAmountFormat = L"%.2f";
  tickspool::PrintTemplate tpl;
  if (tickspool::LoadTemplateText(tpl, TicketTemplate(codes)) != 1) {
    state.SkipWithError("the ticket template does not load");
    return;
  }
  const std::size_t elements = tpl.document[L"general"].Elements().size();
  JsonValue task = KitchenTask(1, "127.0.0.1", 30, true);
  tickspool::SetPrinterFactoryForTest(&CountingFactory);
  // The ticket is whole before it is timed: every dish, the cut, the codes.
  std::string bytes;
  g_counts = Counts{0, 0, &bytes};
  const int printed = tickspool::Print(tpl, task);
  const std::string problem = TicketProblem(bytes, 30, codes);
  g_counts = Counts{};
  if (printed != 1 || !problem.empty()) {
    tickspool::SetPrinterFactoryForTest(nullptr);
    state.SkipWithError(printed != 1 ? "the ticket did not print" : problem.c_str());
    return;
  }
  int failed = 0;
  for (auto _ : state) failed += tickspool::Print(tpl, task) == 1 ? 0 : 1;
  tickspool::SetPrinterFactoryForTest(nullptr);
  tickspool::ResetStateForTest();
  if (failed != 0) state.SkipWithError("a ticket did not print");
  const double n = static_cast<double>(state.iterations());
  state.counters["elements"] = static_cast<double>(elements);
  state.counters["bytes/ticket"] = static_cast<double>(g_counts.bytes) / n;
  state.counters["writes/ticket"] = static_cast<double>(g_counts.writes) / n;
  state.SetBytesProcessed(static_cast<std::int64_t>(g_counts.bytes));
}
BENCHMARK(BM_RenderTicket)->ArgName("codes")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- 2. Pictures ----

// Photo-like: soft gradients and waves with seeded noise, every grey present.
tickspool::RgbImage PhotoLike(int width, int height, std::uint32_t seed) {
  tickspool::RgbImage image;
  image.width = width;
  image.height = height;
  image.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 14.0);
  std::size_t at = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
      const double dx = fx - 0.45, dy = fy - 0.4;
      const double base = 40 + 150 * fx * (1 - 0.4 * fy) + 50 * std::sin(x / 41.0) * std::cos(y / 29.0) -
                          90 * std::exp(-(dx * dx + dy * dy) * 18);
      const double tint[3] = {12, 0, -10};
      for (int c = 0; c < 3; ++c) {
        image.rgb[at++] = static_cast<std::uint8_t>(std::clamp(base + tint[c] + noise(rng), 0.0, 255.0));
      }
    }
  }
  return image;
}

void BM_Picture(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const tickspool::RgbImage image = PhotoLike(width, height, 20240501u);
  std::size_t bytes = 0, bands = 0, dotsSet = 0;
  for (auto _ : state) {
    const tickspool::DotImage dots = tickspool::ConvertToDots(image);
    const std::vector<std::string> encoded = tickspool::EncodeRasterBands(dots, 0);
    bands = encoded.size();
    bytes = 0;
    for (const std::string& b : encoded) bytes += b.size();
    benchmark::DoNotOptimize(encoded.data());
    if (dotsSet == 0) dotsSet = static_cast<std::size_t>(std::count(dots.dots.begin(), dots.dots.end(), 1));
  }
  if (bands == 0) {
    state.SkipWithError("the picture was not converted");
    return;
  }
  state.counters["bands"] = static_cast<double>(bands);
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["black"] = static_cast<double>(dotsSet) / (static_cast<double>(width) * height);
  state.SetItemsProcessed(state.iterations() * width * height);  // pixels
}
BENCHMARK(BM_Picture)->ArgNames({"w", "h"})->Args({576, 240})->Args({576, 1200})->Unit(benchmark::kMillisecond);

// ---- 3. Tasks per second, file drop to the last byte ----

// A receipt printer's pace: about what an 80 mm thermal printer takes in
// while it prints raster bands, and far more than its text needs.
constexpr std::size_t kPrinterBytesPerSecond = 20000;
constexpr int kTasksPerPrinter = 6;
constexpr int kDishesPerTicket = 6;
constexpr auto kRunBound = 60s;

double Seconds(SteadyClock::duration d) { return std::chrono::duration<double>(d).count(); }

// The service's intake and print threads in this process, as the program
// runs them: folder watchers, the main loop, a print thread per printer.
class InProcessService {
 public:
  bool Start(const fs::path& app, const fs::path& print, std::string& error) {
    tickspool::ResetIntakeForTest();
    tickspool::ResetStateForTest();
    tickspool::ClearTemplatesForTest();
    tickspool::g_strAppDir = app.wstring();
    tickspool::g_strPrintDir = print.wstring() + L"/";
    tickspool::g_nDecimalPlaces = 2;
    tickspool::g_strAmountFormat = L"%.2f";
    tickspool::LoadFileTemplates();
    if (!tickspool::FindTemplate(L"send_order_80")) {
      error = "templates/send_order_80.tpl did not load (see print_bench.log)";
      return false;
    }
    started_ = true;
    if (!tickspool::StartFolderWatchers(printWatcher_, templateWatcher_)) {
      error = "the folder watchers did not start (see print_bench.log)";
      return false;
    }
    loop_ = std::thread(tickspool::main_loop_thread);
    return true;
  }
  ~InProcessService() {
    if (!started_) return;
    tickspool::g_bRunning = 0;
    if (tickspool::g_hWakeSemaphore) tickspool::g_hWakeSemaphore->Close();
    if (loop_.joinable()) loop_.join();
    printWatcher_.Stop();
    templateWatcher_.Stop();
    tickspool::StopPrintThreads();  // a silent printer's thread ends after its status wait
    tickspool::ResetIntakeForTest();
    tickspool::ClearTemplatesForTest();
    tickspool::ResetStateForTest();
  }

 private:
  bool started_ = false;
  DirWatcher printWatcher_, templateWatcher_;
  std::thread loop_;
};

std::size_t FilesIn(const fs::path& folder) {
  std::error_code ec;
  std::size_t n = 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

struct DropResult {
  double seconds = 0;           // first file written -> last byte at the last answering printer
  double dropSeconds = 0;       // writing every file
  double firstStartSeconds = 0;  // first file written -> the first ticket's connection at any printer
  double lastStartSeconds = 0;   // ... at the printer that began last
  // Per answering printer: the median time from one ticket's connection to
  // the next (the printer's steady cycle: ticket, close, the print thread's
  // rest) and of a ticket's connection to its last byte.
  double meanCycleSeconds = 0, worstCycleSeconds = 0, ticketSeconds = 0;
  double steadyRate = 0;        // the sum over answering printers of 1 / cycle
  std::size_t tasks = 0;        // tasks of the answering printers
  std::size_t ticketBytes = 0;
  std::size_t inSuccess = 0, inFailed = 0;
  std::size_t silentConnections = 0;
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool RunDrop(int printers, bool oneSilent, DropResult& r, std::string& error) {
  testsupport::TempDir dir("print-bench");
  const fs::path app = dir.path() / "tickspool", print = dir.path() / "print";
  std::error_code ec;
  for (const fs::path& p : {app / "templates", print / "task", print / "success", print / "failed"})
    fs::create_directories(p, ec);
  for (const char* name : {"send_order.tpl", "send_order_58.tpl", "send_order_80.tpl"}) {
    fs::copy_file(testsupport::SourceDir() / "templates" / name, app / "templates" / name, ec);
    if (ec) {
      error = std::string("cannot copy templates/") + name + ": " + ec.message();
      return false;
    }
  }
  testsupport::ScopedCwd cwd(app);

  std::vector<std::unique_ptr<testsupport::PrinterSink>> sinks;
  for (int i = 0; i < printers; ++i) {
    testsupport::PrinterSink::Options o;
    o.bytesPerSecond = kPrinterBytesPerSecond;
    if (oneSilent && i == 0) o.mode = testsupport::PrinterSink::Mode::Silent;
    sinks.push_back(std::make_unique<testsupport::PrinterSink>("127.0.0." + std::to_string(110 + i), o));
    if (!sinks.back()->ok()) {
      error = sinks.back()->error();
      return false;
    }
  }
  const auto answering = [&](int i) { return !(oneSilent && i == 0); };

  // The tasks as the kitchen display writes them, made before the clock
  // runs; one round of a task for every printer after the other.
  struct File {
    fs::path path;
    std::string bytes;
  };
  std::vector<File> files;
  int serial = 0;
  for (int k = 0; k < kTasksPerPrinter; ++k) {
    for (int i = 0; i < printers; ++i) {
      ++serial;
      JsonValue task = KitchenTask(serial, sinks[i]->address(), kDishesPerTicket, false);
      std::wstring json;
      task.Write(json, 0, nullptr);
      files.push_back({print / (std::to_string(serial) + "_1930" + std::to_string(k) + "0_1.pf"),
                       std::string("\xFF\xFE") + text::ToUtf16Le(json)});
    }
  }

  InProcessService service;
  if (!service.Start(app, print, error)) return false;
  std::this_thread::sleep_for(200ms);  // the main loop's first pass over the empty folder

  const auto t0 = SteadyClock::now();
  for (const File& f : files) {
    std::string why;
    if (!fileops::WriteFileNoReplace(f.path, f.bytes, why)) {
      error = "cannot write a task: " + why;
      return false;
    }
  }
  const auto dropped = SteadyClock::now();

  // Each printer's connections and ends as they happen (1 ms resolution; a
  // ticket takes tens of milliseconds and the print thread rests 500 ms).
  struct Track {
    std::vector<SteadyClock::time_point> starts, ends;
  };
  std::vector<Track> track(printers);
  int left = 0;
  for (int i = 0; i < printers; ++i) left += answering(i) ? 1 : 0;
  while (left > 0) {
    const auto now = SteadyClock::now();
    if (now - t0 > kRunBound) {
      error = "printers still waiting for tickets after 60 s (see print_bench.log)";
      return false;
    }
    for (int i = 0; i < printers; ++i) {
      Track& t = track[i];
      if (!answering(i) || t.ends.size() >= static_cast<std::size_t>(kTasksPerPrinter)) continue;
      while (t.starts.size() < sinks[i]->Connections()) t.starts.push_back(now);
      while (sinks[i]->WaitForJobs(t.ends.size() + 1, 0ms)) t.ends.push_back(now);
      if (t.ends.size() >= static_cast<std::size_t>(kTasksPerPrinter)) --left;
    }
    std::this_thread::sleep_for(1ms);
  }

  r = DropResult{};
  SteadyClock::time_point last = t0, firstStart = SteadyClock::time_point::max(), lastStart = t0;
  std::vector<double> ticketTimes;
  int counted = 0;
  for (int i = 0; i < printers; ++i) {
    if (!answering(i)) continue;
    const Track& t = track[i];
    if (t.starts.size() != static_cast<std::size_t>(kTasksPerPrinter)) {
      error = sinks[i]->address() + ": " + std::to_string(t.starts.size()) + " connections for " +
              std::to_string(kTasksPerPrinter) + " tickets (a ticket printed twice?)";
      return false;
    }
    last = std::max(last, t.ends.back());
    firstStart = std::min(firstStart, t.starts.front());
    lastStart = std::max(lastStart, t.starts.front());
    std::vector<double> cycles;
    for (std::size_t j = 0; j < t.starts.size(); ++j) {
      ticketTimes.push_back(Seconds(t.ends[j] - t.starts[j]));
      if (j > 0) cycles.push_back(Seconds(t.starts[j] - t.starts[j - 1]));
    }
    // The median leaves out the wait for a later intake pass.
    const double cycle = Median(cycles);
    r.meanCycleSeconds += cycle;
    r.worstCycleSeconds = std::max(r.worstCycleSeconds, cycle);
    r.steadyRate += 1 / cycle;
    r.tasks += kTasksPerPrinter;
    ++counted;

    const std::vector<std::string> jobs = sinks[i]->Jobs();
    if (r.ticketBytes == 0) r.ticketBytes = jobs.front().size();
    for (const std::string& job : jobs) {
      // After the status query and its answer, the whole ticket.
      const std::string problem = TicketProblem(job, kDishesPerTicket, false);
      if (!problem.empty()) {
        error = sinks[i]->address() + ": " + problem;
        return false;
      }
    }
  }
  r.meanCycleSeconds /= counted;
  r.ticketSeconds = Median(ticketTimes);
  r.seconds = Seconds(last - t0);
  r.dropSeconds = Seconds(dropped - t0);
  r.firstStartSeconds = Seconds(firstStart - t0);
  r.lastStartSeconds = Seconds(lastStart - t0);
  if (oneSilent) r.silentConnections = sinks[0]->Connections();

  // Each printed task ends in success/ once its printer closed.
  const auto until = SteadyClock::now() + 5s;
  while (FilesIn(print / "success") < r.tasks && SteadyClock::now() < until) std::this_thread::sleep_for(5ms);
  r.inSuccess = FilesIn(print / "success");
  r.inFailed = FilesIn(print / "failed");
  return true;
}

// The one-printer case's rates, and the sixteen printers' cycle.
double g_oneE2eRate = 0, g_oneSteadyRate = 0, g_sixteenCycle = 0;

void BM_TasksPerSecond(benchmark::State& state) {
  const int printers = static_cast<int>(state.range(0));
  const bool oneSilent = state.range(1) != 0;
  DropResult r;
  for (auto _ : state) {
    std::string error;
    if (!RunDrop(printers, oneSilent, r, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(r.seconds);
  }
  const double e2e = static_cast<double>(r.tasks) / r.seconds;
  if (printers == 1 && !oneSilent) {
    g_oneE2eRate = e2e;
    g_oneSteadyRate = r.steadyRate;
  }
  if (printers == 16 && !oneSilent) g_sixteenCycle = r.meanCycleSeconds;
  state.counters["tasks"] = static_cast<double>(r.tasks);
  state.counters["e2e_tasks/s"] = e2e;
  if (g_oneE2eRate > 0) state.counters["e2e_x1"] = e2e / g_oneE2eRate;
  state.counters["steady_tasks/s"] = r.steadyRate;
  if (g_oneSteadyRate > 0) state.counters["steady_x1"] = r.steadyRate / g_oneSteadyRate;
  state.counters["cycle_ms"] = r.meanCycleSeconds * 1e3;
  state.counters["worst_cycle_ms"] = r.worstCycleSeconds * 1e3;
  if (oneSilent && g_sixteenCycle > 0) state.counters["cycle_vs_16"] = r.meanCycleSeconds / g_sixteenCycle;
  state.counters["ticket_ms"] = r.ticketSeconds * 1e3;
  state.counters["first_start_s"] = r.firstStartSeconds;
  state.counters["last_start_s"] = r.lastStartSeconds;
  state.counters["drop_ms"] = r.dropSeconds * 1e3;
  state.counters["ticket_bytes"] = static_cast<double>(r.ticketBytes);
  state.counters["success"] = static_cast<double>(r.inSuccess);
  state.counters["failed"] = static_cast<double>(r.inFailed);
  if (oneSilent) state.counters["silent_tries"] = static_cast<double>(r.silentConnections);
  if (r.inSuccess != r.tasks || r.inFailed != 0) state.SkipWithError("tasks printed do not match success/");
}
BENCHMARK(BM_TasksPerSecond)
    ->ArgNames({"printers", "silent"})
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({16, 0})
    ->Args({16, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The service's log in a file beside the program, so that the console shows
// only the numbers.
void ConfigureLog() {
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  const fs::path props = exe.parent_path() / "print_bench.properties";
  testsupport::WriteFile(props, "log4cplus.rootLogger=INFO, FILE\n"
                                "log4cplus.appender.FILE=log4cplus::FileAppender\n"
                                "log4cplus.appender.FILE.File=" + (exe.parent_path() / "print_bench.log").string() +
                                    "\nlog4cplus.appender.FILE.Append=false\n"
                                    "log4cplus.appender.FILE.layout=log4cplus::PatternLayout\n"
                                    "log4cplus.appender.FILE.layout.ConversionPattern="
                                    "%d{%H:%M:%S.%q} [%t] %-5p %b:%L - %m%n\n");
  logging::Configure(props.string());
}

}  // namespace

int main(int argc, char** argv) {
  // Port 9100 at loopback addresses of its own: inside a network namespace
  // (once; where none can be made, netns-run runs the program as it is and
  // the printer cases report why they cannot listen).
  testsupport::ReexecInNetns(argc, argv, "TARVOLIN_PRINT_BENCH_REEXEC");
  std::signal(SIGPIPE, SIG_IGN);  // as the service does: a printer that goes away is a failed write
  ConfigureLog();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
