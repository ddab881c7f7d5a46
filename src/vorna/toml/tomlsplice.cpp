// Rewriting a parsed document's text so that it holds an edited tree.
#include "tomlsplice.h"

#include "tomldocument.h"
#include "tomltext.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace vorna::toml::detail {

namespace {

// ---------------------------------------------------------------------------
// Splicing

struct Edit {
    enum class Kind {
        KEY,             // insert key lines
        SECTION,         // insert sections after a blank line
        SECTION_BEFORE,  // insert sections followed by a blank line
        REPLACE,         // replace or cut [begin, end)
    };
    Kind kind = Kind::REPLACE;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string text;
};

class Splicer {
public:
    explicit Splicer(const SourceData& source) : source_(source), writer_(source.eol) {}

    std::string splice(const TomlTable& current) {
        std::vector<std::string> path;
        diff_table(source_.root, source_.baseline, current, path);
        return apply();
    }

private:
    static const Node& child(const Node& node, const std::string& key) {
        const auto it = node.children.find(key);
        if (it == node.children.end()) {
            throw LayoutError{};
        }
        return *it->second;
    }

    std::size_t section_end(const Node& node) const {
        if (node.form == Node::Form::ROOT) {
            return source_.text.size();
        }
        if (node.statements.empty()) {
            throw LayoutError{};
        }
        return source_.statements[node.statements.back()].line_end;
    }

    std::size_t section_begin(const Node& node) const {
        if (node.statements.empty()) {
            throw LayoutError{};
        }
        return source_.statements[node.statements.front()].line_begin;
    }

    void add_edit(Edit::Kind kind, std::size_t begin, std::size_t end, std::string text) {
        edits_.push_back({kind, begin, end, std::move(text)});
    }

    void diff_table(const Node& node, const TomlTable& old_table, const TomlTable& new_table,
                    std::vector<std::string>& path) {
        // A table that only prefixes headers gets a [header] of its own, above
        // its first sub-section, once it has plain keys.
        const std::size_t header_edit = edits_.size();
        TomlTable header_keys;
        if (node.form == Node::Form::IMPLICIT) {
            const std::size_t at_begin = section_begin(node);
            add_edit(Edit::Kind::SECTION_BEFORE, at_begin, at_begin, "");
        }

        for (const auto& [key, old_value] : old_table.entries()) {
            if (new_table.find(key) == nullptr) {
                remove(child(node, key));
            }
        }
        for (const auto& [key, new_value] : new_table.entries()) {
            const TomlValue* old_value = old_table.find(key);
            if (old_value == nullptr) {
                add(node, path, key, new_value, header_keys);
                continue;
            }
            if (same_value(*old_value, new_value)) {
                continue;
            }
            const Node& old_node = child(node, key);
            path.push_back(key);
            if (old_node.form == Node::Form::INLINE) {
                add_edit(Edit::Kind::REPLACE, old_node.value_begin, old_node.value_end,
                         literal_text(new_value));
            } else if (old_node.form == Node::Form::ARRAY && is_table_array(new_value)) {
                diff_array(old_node, old_value->as_array(), new_value.as_array(), path);
            } else if (old_node.is_table() && new_value.is_table() &&
                       (old_node.form == Node::Form::HEADER || !new_value.as_table().empty())) {
                diff_table(old_node, old_value->as_table(), new_value.as_table(), path);
            } else {
                // The value changed its form (a section became a plain value, an
                // array of tables became empty, ...): cut it and write it anew.
                remove(old_node);
                path.pop_back();
                add(node, path, key, new_value, header_keys);
                continue;
            }
            path.pop_back();
        }

        if (node.form == Node::Form::IMPLICIT && !header_keys.empty()) {
            std::string block = "[" + dotted_key_text(path) + "]" + writer_.eol();
            writer_.append_plain_keys(block, header_keys);
            edits_[header_edit].text = std::move(block) + writer_.eol();
        }
    }

    // Arrays of tables: with as many entries as before, each entry is edited in
    // place. Otherwise entries equal before and after stay as they are, the
    // others are edited in place pairwise, surplus old entries are cut and
    // surplus new ones inserted after the entry before them.
    void diff_array(const Node& node, const TomlArray& old_array, const TomlArray& new_array,
                    std::vector<std::string>& path) {
        const std::size_t n = old_array.size();
        const std::size_t m = new_array.size();
        if (node.elements.size() != n) {
            throw LayoutError{};
        }
        if (n == m) {
            for (std::size_t k = 0; k < n; ++k) {
                diff_table(*node.elements[k], old_array[k].as_table(), new_array[k].as_table(),
                           path);
            }
            return;
        }
        // Longest common subsequence of equal entries.
        std::vector<std::size_t> lcs((n + 1) * (m + 1), 0);
        const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& {
            return lcs[i * (m + 1) + j];
        };
        for (std::size_t i = n; i-- > 0;) {
            for (std::size_t j = m; j-- > 0;) {
                at(i, j) = same_value(old_array[i], new_array[j])
                               ? at(i + 1, j + 1) + 1
                               : std::max(at(i + 1, j), at(i, j + 1));
            }
        }
        std::vector<std::pair<std::size_t, std::size_t>> anchors;
        for (std::size_t i = 0, j = 0; i < n && j < m;) {
            if (same_value(old_array[i], new_array[j])) {
                anchors.emplace_back(i++, j++);
            } else if (at(i + 1, j) >= at(i, j + 1)) {
                ++i;
            } else {
                ++j;
            }
        }
        anchors.emplace_back(n, m);

        std::size_t i = 0;
        std::size_t j = 0;
        std::ptrdiff_t previous = -1;  // the old entry new ones go after
        for (const auto& [anchor_i, anchor_j] : anchors) {
            const std::size_t paired = std::min(anchor_i - i, anchor_j - j);
            for (std::size_t k = 0; k < paired; ++k) {
                diff_table(*node.elements[i + k], old_array[i + k].as_table(),
                           new_array[j + k].as_table(), path);
                previous = static_cast<std::ptrdiff_t>(i + k);
            }
            for (std::size_t k = i + paired; k < anchor_i; ++k) {
                remove(*node.elements[k]);
            }
            if (j + paired < anchor_j) {
                std::vector<std::string> blocks;
                for (std::size_t k = j + paired; k < anchor_j; ++k) {
                    writer_.collect_array_element(blocks, path, new_array[k], {});
                }
                if (previous >= 0) {
                    const std::size_t at_end = section_end(*node.elements[previous]);
                    add_edit(Edit::Kind::SECTION, at_end, at_end, writer_.join(blocks));
                } else {
                    const std::size_t at_begin = section_begin(*node.elements.at(anchor_i));
                    add_edit(Edit::Kind::SECTION_BEFORE, at_begin, at_begin,
                             writer_.join(blocks) + writer_.eol());
                }
            }
            if (anchor_i < n) {
                previous = static_cast<std::ptrdiff_t>(anchor_i);
            }
            i = anchor_i + 1;
            j = anchor_j + 1;
        }
    }

    // A value that was not in the table before.
    void add(const Node& node, std::vector<std::string>& path, const std::string& key,
             const TomlValue& value, TomlTable& header_keys) {
        switch (node.form) {
            case Node::Form::DOTTED: {
                std::vector<std::string> keys = node.dotted_prefix;
                keys.push_back(key);
                std::string line;
                writer_.append_key_line(line, dotted_key_text(keys), value, node.keys_indent);
                add_edit(Edit::Kind::KEY, node.keys_end, node.keys_end, std::move(line));
                return;
            }
            case Node::Form::ROOT:
            case Node::Form::HEADER:
            case Node::Form::IMPLICIT:
                if (is_section_value(value)) {
                    std::vector<std::string> blocks;
                    path.push_back(key);
                    writer_.collect_sections(blocks, path, value);
                    path.pop_back();
                    const std::size_t at_end = section_end(node);
                    add_edit(Edit::Kind::SECTION, at_end, at_end, writer_.join(blocks));
                } else if (node.form == Node::Form::IMPLICIT) {
                    header_keys.set(key, value);
                } else {
                    std::string line;
                    writer_.append_key_line(line, key_text(key), value, node.keys_indent);
                    add_edit(Edit::Kind::KEY, node.keys_end, node.keys_end, std::move(line));
                }
                return;
            case Node::Form::INLINE:
            case Node::Form::ARRAY:
                break;
        }
        throw LayoutError{};
    }

    // Cuts every statement of the subtree: each run of adjacent statements from
    // its first line start to its last line end. Comments after a run stay.
    void remove(const Node& node) {
        const std::vector<std::size_t>& indices = node.statements;
        for (std::size_t k = 0; k < indices.size();) {
            std::size_t last = k;
            while (last + 1 < indices.size() && indices[last + 1] == indices[last] + 1) {
                ++last;
            }
            add_edit(Edit::Kind::REPLACE, source_.statements[indices[k]].line_begin,
                     source_.statements[indices[last]].line_end, "");
            k = last + 1;
        }
    }

    static bool ends_with_blank_line(const std::string& out, std::size_t start) {
        if (out.size() <= start || out.back() != '\n') {
            return false;
        }
        std::size_t p = out.size() - 1;
        while (p > start && (out[p - 1] == ' ' || out[p - 1] == '\t' || out[p - 1] == '\r')) {
            --p;
        }
        return p == start || out[p - 1] == '\n';
    }

    std::string apply() {
        // At one offset: key lines first (they end the section there), then new
        // sections, then the cut or replaced text that starts there.
        const auto rank = [](const Edit& edit) { return edit.kind == Edit::Kind::REPLACE ? 1 : 0; };
        const auto key_rank = [](const Edit& edit) { return edit.kind == Edit::Kind::KEY ? 0 : 1; };
        std::stable_sort(edits_.begin(), edits_.end(), [&](const Edit& a, const Edit& b) {
            if (a.begin != b.begin) {
                return a.begin < b.begin;
            }
            if (rank(a) != rank(b)) {
                return rank(a) < rank(b);
            }
            return key_rank(a) < key_rank(b);
        });

        const std::string& text = source_.text;
        const std::string& eol = writer_.eol();
        const std::size_t start = source_.bom;
        std::string out;
        out.reserve(text.size() + 256);
        std::size_t cursor = 0;
        for (const Edit& edit : edits_) {
            if (edit.begin < cursor) {
                throw LayoutError{};  // overlapping edits: not expected
            }
            out.append(text, cursor, edit.begin - cursor);
            cursor = edit.begin;
            switch (edit.kind) {
                case Edit::Kind::REPLACE:
                    out += edit.text;
                    cursor = edit.end;
                    break;
                case Edit::Kind::KEY:
                    if (out.size() > start && out.back() != '\n') {
                        out += eol;
                    }
                    out += edit.text;
                    break;
                case Edit::Kind::SECTION:
                    if (out.size() > start && out.back() != '\n') {
                        out += eol;
                    }
                    if (out.size() > start && !ends_with_blank_line(out, start)) {
                        out += eol;
                    }
                    out += edit.text;
                    break;
                case Edit::Kind::SECTION_BEFORE:
                    out += edit.text;
                    break;
            }
        }
        out.append(text, cursor, std::string::npos);
        return out;
    }

    const SourceData& source_;
    Writer writer_;
    std::vector<Edit> edits_;
};

}  // namespace

std::string edited_text(const SourceData& source, const TomlTable& current) {
    if (same_table(current, source.baseline)) {
        return source.text;
    }
    // Splice the changes into the text and check that it reads back as the
    // tree. A change the splicer cannot express (or a parser quirk it did not
    // foresee) makes the whole document be written anew instead, losing the
    // hand-made layout but never a value.
    if (source.spliceable) {
        try {
            std::string text = Splicer(source).splice(current);
            if (same_table(parse_tree(text, source.file_name), current)) {
                return text;
            }
        } catch (const LayoutError&) {
        } catch (const TomlParseError&) {
        }
    }
    return Writer(source.eol).document(current);
}

}  // namespace vorna::toml::detail
