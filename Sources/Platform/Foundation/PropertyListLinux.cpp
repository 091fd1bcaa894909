#include <dlfcn.h>
#include <plist/plist.h>

#include <cstdint>
#include <limits>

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

}  // namespace

std::optional<std::string> dictionaryString(BytesView data, const std::string& key) {
  const Library& plist = library();
  if (!plist.isLoaded() || data.empty() || data.size() > std::numeric_limits<uint32_t>::max()) {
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
