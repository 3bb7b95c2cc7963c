// The message section (prologue, epilogue and pause records) and the text file
// it is written from.
//
// The messages file is UTF-8 text, read line by line:
//   @prolog      the following lines are shown before the work
//   @epilog      the following lines are shown after the work
//   @pause       the operator presses Enter here; the lines after it go on in
//                the section that was open
//   @@...        a text line that begins with "@" (one "@" is dropped)
// Every other line is text of the open section and keeps its line end. The
// prologue comes before the epilogue. "%" is refused: the program prints the
// texts as they are, and a stray conversion would be a fault there.
#include "pack/pack.h"

#include <cstring>

namespace pack {

namespace {

// A record, its NUL included, fits the program's record limit; so does a
// pause record together with the record behind it, since the program looks
// at the record behind a pause without refilling its window in between.
const size_t RECORD_LIMIT = 256;

size_t record_size(const MessageText& record) { return record.tag.size() + 1 + record.text.size() + 1; }

std::string line_of(size_t number) { return "line " + std::to_string(number) + ": "; }

// Cuts a section's lines (already code page 932, each with its "\n") into
// records of at most the limit, at line ends.
bool add_section_records(const std::string& tag, const std::vector<std::string>& lines,
                         std::vector<MessageText>* records, std::string* error) {
    const size_t header = tag.size() + 2;  // tag, blank and NUL
    std::string text;
    auto flush = [&]() {
        if (!text.empty()) records->push_back({tag, text});
        text.clear();
    };
    for (const std::string& line : lines) {
        bool after_pause = text.empty() && !records->empty() && records->back().tag == "PAUSE";
        size_t budget = RECORD_LIMIT - header - (after_pause ? record_size(records->back()) : 0);
        if (line.size() > budget) {
            *error = "a line of the " + tag + " text is " + std::to_string(line.size()) +
                     " bytes in code page 932; at most " + std::to_string(budget) + " fit in a record";
            return false;
        }
        if (text.size() + line.size() > budget) {
            flush();
            budget = RECORD_LIMIT - header;
        }
        text += line;
    }
    flush();
    return true;
}

}  // namespace

Bytes make_message_section(const std::vector<MessageText>& records, std::string* error) {
    Bytes section;
    for (size_t i = 0; i < records.size(); i++) {
        const MessageText& record = records[i];
        if (record.text.find('%') != std::string::npos || record.tag.find('%') != std::string::npos) {
            *error = "a " + record.tag + " text holds \"%\", which the messages cannot carry";
            return {};
        }
        if (record.text.find('\0') != std::string::npos || record.tag.find('\0') != std::string::npos ||
            record.tag.empty()) {
            *error = "a " + record.tag + " record holds a NUL byte or has no tag";
            return {};
        }
        if (record_size(record) > RECORD_LIMIT) {
            *error = "a " + record.tag + " record is " + std::to_string(record_size(record)) +
                     " bytes; at most 256 are allowed";
            return {};
        }
        if (record.tag == "PAUSE" && i + 1 < records.size() &&
            record_size(record) + record_size(records[i + 1]) > RECORD_LIMIT) {
            *error = "a PAUSE record and the record behind it exceed 256 bytes together";
            return {};
        }
        section.insert(section.end(), record.tag.begin(), record.tag.end());
        section.push_back(' ');
        section.insert(section.end(), record.text.begin(), record.text.end());
        section.push_back(0);
    }
    return section;
}

bool parse_messages_file(const std::string& utf8_text, std::vector<MessageText>* records,
                         std::string* error) {
    records->clear();
    std::string tag;  // the open section; empty before the first
    std::vector<std::string> lines;
    bool epilog_seen = false;
    auto close_section = [&]() {
        bool ok = tag.empty() || add_section_records(tag, lines, records, error);
        lines.clear();
        return ok;
    };

    size_t number = 0, position = 0;
    // Editors on Windows begin a UTF-8 file with a byte order mark; it is no
    // text of the file's.
    const char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";
    if (utf8_text.compare(0, 3, BYTE_ORDER_MARK) == 0) position = 3;
    while (position < utf8_text.size()) {
        size_t end = utf8_text.find('\n', position);
        std::string line = utf8_text.substr(position, end == std::string::npos ? std::string::npos : end - position);
        position = end == std::string::npos ? utf8_text.size() : end + 1;
        number++;
        if (!line.empty() && line.back() == '\r') line.pop_back();

        if (line == "@prolog" || line == "@epilog" || line == "@pause") {
            if (!close_section()) return false;
            if (line == "@pause") {
                if (tag.empty()) {
                    *error = line_of(number) + "@pause before any @prolog or @epilog";
                    return false;
                }
                records->push_back({"PAUSE", "\n"});
                continue;
            }
            if (line == "@prolog" && epilog_seen) {
                *error = line_of(number) + "@prolog after @epilog: the prologue comes first";
                return false;
            }
            if (line == "@epilog") epilog_seen = true;
            tag = line == "@prolog" ? "PROLOG" : "EPILOG";
            continue;
        }
        if (!line.empty() && line[0] == '@') {
            if (line.size() < 2 || line[1] != '@') {
                *error = line_of(number) + "unknown directive \"" + line + "\" (use @@ for a text line beginning with @)";
                return false;
            }
            line.erase(0, 1);
        }
        if (tag.empty()) {
            *error = line_of(number) + "text before any @prolog or @epilog";
            return false;
        }
        if (line.find('%') != std::string::npos) {
            *error = line_of(number) + "\"%\" cannot be shown by the program";
            return false;
        }
        std::string converted;
        if (!utf8_to_cp932(line + "\n", &converted)) {
            *error = line_of(number) + "not UTF-8, or a character that code page 932 cannot hold";
            return false;
        }
        if (converted.find('\0') != std::string::npos) {
            *error = line_of(number) + "a NUL character";
            return false;
        }
        lines.push_back(converted);
    }
    return close_section();
}

}  // namespace pack
