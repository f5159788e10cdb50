// Storage details shared by the files of the JSON library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "json/JsonValue.h"

// A block of members followed by the characters of their names. Blocks never
// move, so members and their names stay where they are while more are added.
struct JsonMemberChunk {
  JsonMemberChunk* next;
  std::uint32_t capacity;   // member slots
  std::uint32_t used;
  std::uint32_t nameCapacity;  // characters
  std::uint32_t nameUsed;
  JsonMember* items() { return reinterpret_cast<JsonMember*>(this + 1); }
  const JsonMember* items() const { return reinterpret_cast<const JsonMember*>(this + 1); }
  wchar_t* names() { return reinterpret_cast<wchar_t*>(items() + capacity); }
};
static_assert(sizeof(JsonMemberChunk) % alignof(JsonMember) == 0);
static_assert(sizeof(JsonMember) % alignof(wchar_t) == 0);

// Open addressing over the members of a larger object; never more than half full.
struct JsonNameIndex {
  std::size_t mask = 0;
  std::vector<JsonMember*> slots;
};

JsonMemberChunk* NewMemberChunk(std::uint32_t capacity, std::size_t nameCapacity);
std::size_t HashJsonName(std::wstring_view name) noexcept;
