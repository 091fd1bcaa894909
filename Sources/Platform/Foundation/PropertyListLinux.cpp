#include <dlfcn.h>
#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "PropertyList.h"

namespace moxtel::platform::PropertyList {

namespace {

// The few libplist entry points we use, resolved once from the shared library.
struct Library {
  decltype(&plist_from_memory) fromMemory = nullptr;
  decltype(&plist_get_node_type) nodeType = nullptr;
  decltype(&plist_dict_get_item) dictionaryItem = nullptr;
  decltype(&plist_get_string_ptr) stringPointer = nullptr;
  decltype(&plist_free) release = nullptr;

  bool isLoaded() const {
    return fromMemory && nodeType && dictionaryItem && stringPointer && release;
  }
};

template <class Function>
void resolve(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(handle, name));
}

Library loadLibrary() {
  Library library;
  void* handle = nullptr;
  for (const char* name : {"libplist-2.0.so.3", "libplist.so.3"}) {
    // Kept loaded for the life of the process: the entry points are used through it. Lazy
    // binding, since every run loads it and calls only a handful of its functions.
    handle = ::dlopen(name, RTLD_LAZY | RTLD_LOCAL);
    if (handle != nullptr) break;
  }
  if (handle == nullptr) return library;
  resolve(handle, "plist_from_memory", library.fromMemory);
  resolve(handle, "plist_get_node_type", library.nodeType);
  resolve(handle, "plist_dict_get_item", library.dictionaryItem);
  resolve(handle, "plist_get_string_ptr", library.stringPointer);
  resolve(handle, "plist_free", library.release);
  return library;
}

const Library& library() {
  static const Library loaded = loadLibrary();
  return loaded;
}

// libplist reads a binary list recursively and follows every reference afresh: a list nested
// some 150,000 levels deep exhausts the stack, and one whose objects refer to one another
// twice over expands exponentially (26 levels of two references take it 45 seconds). So a
// binary list is walked first, without recursion, and taken only when it nests at most this
// deep and expands to no more objects than it has bytes.
constexpr std::size_t maximumBinaryDepth = 512;

std::uint64_t bigEndian(const std::uint8_t* bytes, std::size_t length) {
  std::uint64_t value = 0;
  for (std::size_t index = 0; index < length; ++index) value = value << 8 | bytes[index];
  return value;
}

bool isTractableBinaryList(BytesView data) {
  constexpr std::size_t trailerLength = 32;
  if (data.size() < 8 + trailerLength) return false;
  const std::uint8_t* trailer = data.data() + data.size() - trailerLength;
  const std::size_t offsetSize = trailer[6];
  const std::size_t referenceSize = trailer[7];
  const std::uint64_t objects = bigEndian(trailer + 8, 8);
  const std::uint64_t top = bigEndian(trailer + 16, 8);
  const std::uint64_t table = bigEndian(trailer + 24, 8);
  const std::size_t end = data.size() - trailerLength;
  if (offsetSize < 1 || offsetSize > 8 || referenceSize < 1 || referenceSize > 8 || objects == 0 ||
      top >= objects || table < 8 || table > end || objects > (end - table) / offsetSize) {
    return false;
  }
  // Where an object's references start and how many it has; none for a leaf.
  struct Container {
    std::size_t references = 0;
    std::uint64_t count = 0;
  };
  const auto container = [&](std::uint64_t object, Container& found) {
    const std::uint64_t offset = bigEndian(data.data() + table + object * offsetSize, offsetSize);
    if (offset < 8 || offset >= table) return false;
    const std::uint8_t marker = data[offset];
    const int type = marker >> 4;
    // Arrays, ordered sets, sets and dictionaries; a dictionary refers to keys and values.
    if (type != 0xA && type != 0xB && type != 0xC && type != 0xD) {
      found = {};
      return true;
    }
    std::uint64_t count = marker & 0x0F;
    std::size_t references = offset + 1;
    if (count == 0x0F) {
      if (references >= table || data[references] >> 4 != 0x1) return false;
      const std::size_t length = std::size_t{1} << (data[references] & 0x0F);
      if (length > 8 || references + 1 + length > table) return false;
      count = bigEndian(data.data() + references + 1, length);
      references += 1 + length;
    }
    if (type == 0xD) {
      if (count > table) return false;
      count *= 2;
    }
    if (count > (table - references) / referenceSize) return false;
    found = {references, count};
    return true;
  };

  struct Frame {
    Container object;
    std::uint64_t next = 0;
  };
  std::vector<Frame> path;
  std::uint64_t visited = 1;
  Frame root;
  if (!container(top, root.object)) return false;
  path.push_back(root);
  while (!path.empty()) {
    Frame& frame = path.back();
    if (frame.next == frame.object.count) {
      path.pop_back();
      continue;
    }
    const std::uint64_t reference = bigEndian(
        data.data() + frame.object.references + frame.next * referenceSize, referenceSize);
    ++frame.next;
    if (reference >= objects || ++visited > data.size()) return false;
    Frame child;
    if (!container(reference, child.object)) return false;
    if (child.object.count == 0) continue;
    if (path.size() == maximumBinaryDepth) return false;
    path.push_back(child);
  }
  return true;
}

}  // namespace

std::optional<std::string> dictionaryString(BytesView data, const std::string& key) {
  const Library& plist = library();
  if (!plist.isLoaded() || data.empty() || data.size() > std::numeric_limits<uint32_t>::max()) {
    return std::nullopt;
  }
  constexpr std::string_view binaryMagic = "bplist";
  if (data.size() >= binaryMagic.size() &&
      std::equal(binaryMagic.begin(), binaryMagic.end(), data.begin()) &&
      !isTractableBinaryList(data)) {
    return std::nullopt;
  }
  plist_t root = nullptr;
  // Returns no status in this library version: a failed parse leaves the root empty.
  plist.fromMemory(reinterpret_cast<const char*>(data.data()), static_cast<uint32_t>(data.size()),
                   &root);
  if (root == nullptr) return std::nullopt;
  std::optional<std::string> result;
  if (plist.nodeType(root) == PLIST_DICT) {
    plist_t item = plist.dictionaryItem(root, key.c_str());
    if (item != nullptr && plist.nodeType(item) == PLIST_STRING) {
      std::uint64_t length = 0;
      const char* text = plist.stringPointer(item, &length);
      if (text != nullptr) result = std::string(text, static_cast<std::size_t>(length));
    }
  }
  plist.release(root);
  return result;
}

}  // namespace moxtel::platform::PropertyList
