// Build-time tool: turns the message data file (key, English, Chinese per line)
// into a C++ source file holding the built-in table of (entry key, text) pairs.
//
//   gen_messages <messages.tsv> <output.cpp>
//
// Every key needs both texts; a malformed file fails the build with the line
// number, so the program never ships a half-filled catalogue.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
    std::string key;
    std::string en;
    std::string zh;
};

bool unescape(const std::string& in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        if (i + 1 >= in.size()) return false;
        switch (in[++i]) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            return false;
        }
    }
    return true;
}

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        auto tab = line.find('\t', start);
        if (tab == std::string::npos) {
            parts.push_back(line.substr(start));
            return parts;
        }
        parts.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

// A C++ string literal; every byte outside printable ASCII is written as an
// octal escape, which (unlike \x) never swallows a following digit.
std::string literal(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    out += '"';
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: gen_messages <messages.tsv> <output.cpp>\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << argv[1] << ": cannot open\n";
        return 1;
    }
    std::vector<Row> rows;
    std::set<std::string> keys;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        auto parts = split_tabs(line);
        auto where = std::string(argv[1]) + ":" + std::to_string(number) + ": ";
        if (parts.size() != 3) {
            std::cerr << where << "expected key, English and Chinese separated by tabs\n";
            return 1;
        }
        Row row{parts[0], {}, {}};
        if (row.key.empty() || !unescape(parts[1], row.en) || !unescape(parts[2], row.zh)) {
            std::cerr << where << "empty key or bad escape\n";
            return 1;
        }
        if (row.en.empty() || row.zh.empty()) {
            std::cerr << where << "missing text for " << row.key << "\n";
            return 1;
        }
        if (!keys.insert(row.key).second) {
            std::cerr << where << "duplicate key " << row.key << "\n";
            return 1;
        }
        rows.push_back(std::move(row));
    }

    std::ostringstream out;
    out << "// Generated from the message data file; do not edit.\n"
        << "#include \"hvui/src/i18n/message_table.hpp\"\n\n"
        << "namespace hvui::i18n {\n\nnamespace {\n\n"
        << "constexpr MessageEntry k_entries[] = {\n";
    for (const auto& row : rows)
        out << "    {" << literal("en." + row.key) << ", " << literal(row.en) << "},\n";
    for (const auto& row : rows)
        out << "    {" << literal("zh." + row.key) << ", " << literal(row.zh) << "},\n";
    out << "};\n\n} // namespace\n\n"
        << "std::span<const MessageEntry> builtin_message_table() { return k_entries; }\n\n"
        << "} // namespace hvui::i18n\n";

    std::string text = out.str();
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        std::cerr << argv[2] << ": cannot write\n";
        return 1;
    }
    return 0;
}
