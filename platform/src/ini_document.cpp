// IniDocument: the line model of a private-profile file, its read rules and its in-place edits.
#include <algorithm>
#include <cctype>
#include <tuple>

#include "platform/ini.h"
#include "platform/text.h"

namespace platform {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The section name of a header line ("[name]", blanks allowed around), or nullopt for other lines.
std::optional<std::string_view> SectionName(std::string_view line) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  std::string_view name = t.substr(1);
  const size_t close = name.find(']');
  if (close != std::string_view::npos) name = name.substr(0, close);
  return Trim(name);
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

// Splits a key line at its first '='; nullopt for comments, headers and lines without '='.
std::optional<KeyLine> SplitKey(std::string_view line) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
  const size_t eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return KeyLine{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

// FNV-1a over the name folded as EqualNoCase folds it, so names that compare equal hash alike.
uint64_t NameHash(std::string_view name) {
  uint64_t h = 14695981039346656037u;
  for (const char c : name) {
    h ^= static_cast<uint64_t>(std::tolower(static_cast<unsigned char>(c)));
    h *= 1099511628211u;
  }
  return h;
}

// The orders the lookup tables are kept in, by sorting or by inserting: sections by hash, then by header
// line; keys by their section's first line, then by hash, then by line.
constexpr auto kSectionOrder = [](const auto& a, const auto& b) {
  return std::tie(a.hash, a.header) < std::tie(b.hash, b.header);
};
constexpr auto kKeyOrder = [](const auto& a, const auto& b) {
  return std::tie(a.begin, a.hash, a.line) < std::tie(b.begin, b.hash, b.line);
};

std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

IniDocument IniDocument::Parse(std::string_view text) {
  IniDocument doc;
  bool styleSeen = false;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t nl = text.find('\n', pos);
    Line line;
    if (nl == std::string_view::npos) {
      line.text = std::string(text.substr(pos));
      pos = text.size();
    } else {
      size_t end = nl;
      if (end > pos && text[end - 1] == '\r') --end;
      line.text = std::string(text.substr(pos, end - pos));
      line.end = std::string(text.substr(end, nl + 1 - end));
      if (!styleSeen) {
        doc.crlf_ = line.end == "\r\n";
        styleSeen = true;
      }
      pos = nl + 1;
    }
    doc.lines_.push_back(std::move(line));
  }
  doc.Reindex();
  return doc;
}

void IniDocument::Reindex() {
  sections_.clear();
  keys_.clear();
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (const auto name = SectionName(lines_[i].text)) {
      if (!sections_.empty()) sections_.back().end = i;
      sections_.push_back(SectionEntry{NameHash(*name), i, lines_.size()});
    } else if (!sections_.empty()) {
      // Lines before the first header belong to no section, so no lookup reaches them.
      if (const auto kv = SplitKey(lines_[i].text))
        keys_.push_back(KeyEntry{sections_.back().header + 1, NameHash(kv->key), i});
    }
  }
  std::sort(sections_.begin(), sections_.end(), kSectionOrder);
  std::sort(keys_.begin(), keys_.end(), kKeyOrder);
}

// Saving a settings file sets its keys one by one, most of them new: each added line updates the tables
// in place rather than rebuilding them, which would make a save quadratic in the file's keys.
void IniDocument::AddSectionEntry(const SectionEntry& e) {
  sections_.insert(std::upper_bound(sections_.begin(), sections_.end(), e, kSectionOrder), e);
}

void IniDocument::AddKeyEntry(const KeyEntry& e) {
  keys_.insert(std::upper_bound(keys_.begin(), keys_.end(), e, kKeyOrder), e);
}

void IniDocument::IndexAppended(size_t from) {
  // The last section by position is the one still open at the old end of the file.
  SectionEntry* last = nullptr;
  for (SectionEntry& e : sections_) {
    if (last == nullptr || e.header > last->header) last = &e;
  }
  size_t lastHeader = last != nullptr ? last->header : 0;
  bool open = last != nullptr;
  if (open) last->end = lines_.size();
  for (size_t i = from; i < lines_.size(); ++i) {
    if (const auto name = SectionName(lines_[i].text)) {
      if (open) {
        for (SectionEntry& e : sections_) {
          if (e.header == lastHeader) e.end = i;
        }
      }
      AddSectionEntry(SectionEntry{NameHash(*name), i, lines_.size()});
      lastHeader = i;
      open = true;
    } else if (open) {
      if (const auto kv = SplitKey(lines_[i].text))
        AddKeyEntry(KeyEntry{lastHeader + 1, NameHash(kv->key), i});
    }
  }
}

void IniDocument::IndexInserted(size_t at, size_t begin) {
  // A new line that reads as a header splits its section: rare enough to rebuild for.
  if (SectionName(lines_[at].text)) {
    Reindex();
    return;
  }
  // Every line from `at` on moved down by one; the section holding the new line ends one later too.
  for (SectionEntry& e : sections_) {
    if (e.header >= at) ++e.header;
    if (e.end >= at) ++e.end;
  }
  for (KeyEntry& e : keys_) {
    if (e.begin > at) ++e.begin;
    if (e.line >= at) ++e.line;
  }
  if (const auto kv = SplitKey(lines_[at].text)) AddKeyEntry(KeyEntry{begin, NameHash(kv->key), at});
}

std::optional<std::pair<size_t, size_t>> IniDocument::FindSection(std::string_view section) const {
  const std::string_view wanted = Trim(section);
  const uint64_t hash = NameHash(wanted);
  auto it = std::lower_bound(sections_.begin(), sections_.end(), hash,
                             [](const SectionEntry& e, uint64_t h) { return e.hash < h; });
  for (; it != sections_.end() && it->hash == hash; ++it) {
    if (EqualNoCase(*SectionName(lines_[it->header].text), wanted))
      return std::make_pair(it->header + 1, it->end);
  }
  return std::nullopt;
}

std::optional<size_t> IniDocument::FindKey(size_t begin, std::string_view key) const {
  const std::string_view wanted = Trim(key);
  const uint64_t hash = NameHash(wanted);
  auto it = std::lower_bound(keys_.begin(), keys_.end(), std::make_pair(begin, hash),
                             [](const KeyEntry& e, const std::pair<size_t, uint64_t>& k) {
                               return std::tie(e.begin, e.hash) < std::tie(k.first, k.second);
                             });
  for (; it != keys_.end() && it->begin == begin && it->hash == hash; ++it) {
    if (EqualNoCase(SplitKey(lines_[it->line].text)->key, wanted)) return it->line;
  }
  return std::nullopt;
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
  const auto range = FindSection(section);
  if (!range) return std::nullopt;
  const auto at = FindKey(range->first, key);
  if (!at) return std::nullopt;
  return std::string(Unquote(SplitKey(lines_[*at].text)->value));
}

std::vector<std::string> IniDocument::SectionNames() const {
  std::vector<std::string> names;
  for (const Line& line : lines_) {
    const auto name = SectionName(line.text);
    if (!name) continue;
    bool seen = false;
    for (const std::string& n : names) seen = seen || EqualNoCase(n, *name);
    if (!seen) names.emplace_back(*name);
  }
  return names;
}

std::vector<std::string> IniDocument::KeyNames(std::string_view section) const {
  std::vector<std::string> keys;
  const auto range = FindSection(section);
  if (!range) return keys;
  for (size_t i = range->first; i < range->second; ++i) {
    if (const auto kv = SplitKey(lines_[i].text)) keys.emplace_back(kv->key);
  }
  return keys;
}

std::vector<std::string> IniDocument::SectionLines(std::string_view section) const {
  std::vector<std::string> out;
  const auto range = FindSection(section);
  if (!range) return out;
  for (size_t i = range->first; i < range->second; ++i) {
    const std::string_view t = Trim(lines_[i].text);
    if (t.empty() || t.front() == ';') continue;
    if (const auto kv = SplitKey(t)) {
      out.push_back(std::string(kv->key) + "=" + std::string(kv->value));
    } else {
      out.emplace_back(t);
    }
  }
  return out;
}

void IniDocument::AppendLine(std::string text) {
  const std::string end = crlf_ ? "\r\n" : "\n";
  if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = end;
  lines_.push_back(Line{std::move(text), end});
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  const std::string keyText(Trim(key));
  const auto range = FindSection(section);
  if (!range) {
    const size_t from = lines_.size();
    AppendLine("[" + std::string(Trim(section)) + "]");
    AppendLine(keyText + "=" + std::string(value));
    IndexAppended(from);
    return;
  }
  if (const auto at = FindKey(range->first, key)) {
    // Keep the file's spelling of the key; only the value changes.
    Line& line = lines_[*at];
    line.text = std::string(SplitKey(line.text)->key) + "=" + std::string(value);
    return;
  }
  // After the section's last key line, found in the table rather than by splitting each of its lines.
  size_t insertAt = range->first;
  const auto inSection =
      std::equal_range(keys_.begin(), keys_.end(), KeyEntry{range->first, 0, 0},
                       [](const KeyEntry& a, const KeyEntry& b) { return a.begin < b.begin; });
  for (auto it = inSection.first; it != inSection.second; ++it) insertAt = std::max(insertAt, it->line + 1);
  const std::string end = crlf_ ? "\r\n" : "\n";
  if (insertAt == lines_.size()) {
    AppendLine(keyText + "=" + std::string(value));
    IndexAppended(insertAt);
    return;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                Line{keyText + "=" + std::string(value), end});
  // A header that ended the file without a line end gets one before the new key.
  if (insertAt > 0 && lines_[insertAt - 1].end.empty()) lines_[insertAt - 1].end = end;
  IndexInserted(insertAt, range->first);
}

bool IniDocument::DeleteKey(std::string_view section, std::string_view key) {
  const auto range = FindSection(section);
  if (!range) return false;
  const auto at = FindKey(range->first, key);
  if (!at) return false;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*at));
  Reindex();
  return true;
}

bool IniDocument::DeleteSection(std::string_view section) {
  const auto range = FindSection(section);
  if (!range) return false;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->first - 1),
               lines_.begin() + static_cast<std::ptrdiff_t>(range->second));
  Reindex();
  return true;
}

std::string IniDocument::Serialize() const {
  std::string out;
  for (const Line& line : lines_) {
    out += line.text;
    out += line.end;
  }
  return out;
}

int32_t ParseProfileInt(std::string_view value) {
  size_t i = 0;
  while (i < value.size() && IsBlank(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    negative = value[i] == '-';
    ++i;
  }
  uint32_t n = 0;  // unsigned, so long digit runs wrap instead of overflowing
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
    n = n * 10u + static_cast<uint32_t>(value[i] - '0');
  if (negative) n = 0u - n;
  return static_cast<int32_t>(n);
}

}  // namespace platform
