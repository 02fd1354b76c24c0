// The window's state as keys and values: every panel writes its own keys (prefixed with the
// panel's name, "Results.ColumnWidths", "Criteria.Disk.Filename") with SaveState and reads them
// back with RestoreState; the session and settings files store the whole map. Values are bytes,
// kept exactly (no trimming, any first character); a key that is missing or does not parse leaves
// the control as it is.
#pragma once

#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lodexa {

class TStateStore {
 public:
  void Set(const std::string& key, std::string value) { values_[key] = std::move(value); }
  void SetInt(const std::string& key, int64_t value) { values_[key] = std::to_string(value); }
  void SetBool(const std::string& key, bool value) { values_[key] = value ? "1" : "0"; }
  // Numbers separated by ",".
  void SetInts(const std::string& key, const std::vector<int>& values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) text += (i ? "," : "") + std::to_string(values[i]);
    values_[key] = text;
  }

  std::optional<std::string> Get(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<int64_t> Int(const std::string& key) const {
    auto v = Get(key);
    int64_t n = 0;
    if (!v || v->empty()) return std::nullopt;
    auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
    if (ec != std::errc() || end != v->data() + v->size()) return std::nullopt;
    return n;
  }
  std::optional<bool> Bool(const std::string& key) const {
    auto v = Get(key);
    if (!v || (*v != "0" && *v != "1")) return std::nullopt;
    return *v == "1";
  }
  // Empty when missing or when an item is not a number.
  std::vector<int> Ints(const std::string& key) const {
    std::vector<int> out;
    auto v = Get(key);
    if (!v) return out;
    size_t start = 0;
    while (start <= v->size()) {
      size_t comma = v->find(',', start);
      if (comma == std::string::npos) comma = v->size();
      int n = 0;
      auto [end, ec] = std::from_chars(v->data() + start, v->data() + comma, n);
      if (ec != std::errc() || end != v->data() + comma) return {};
      out.push_back(n);
      start = comma + 1;
    }
    return out;
  }

  const std::map<std::string, std::string>& Values() const { return values_; }

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace lodexa
