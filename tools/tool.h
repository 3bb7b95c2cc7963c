// reprodisk-tool: the commands and what they share. Reading a set always goes
// through the program's own subsystems; this front only sets them up, asks
// them, and says in English what they found.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "diskette/diskette.h"
#include "files/files.h"

namespace tool {

// Ends a command: thrown by fail() and by in_core when the core stopped the
// run, caught in main, which returns the status.
struct ToolExit {
    int status;
};

// Calls into the core that may stop the run go through one of these two. A
// stop comes back through the platform's stoppable call, a long jump over the
// core's frames, which hold no object with a destructor; only back in the
// tool's own frames does it become anything else. So body only calls into
// the core and keeps nothing with a destructor of its own, and no C++
// exception ever passes through the core.
//
// run_core: -1 when body returned, else the status the core stopped with.
template <typename Body>
int run_core(Body&& body) {
    using Plain = std::remove_reference_t<Body>;
    return platform_run_stoppable([](void* context) { (*static_cast<Plain*>(context))(); }, &body);
}
// in_core: a stop ends the command with the core's status.
template <typename Body>
void in_core(Body&& body) {
    int status = run_core(body);
    if (status >= 0) throw ToolExit{status};
}

// Prints "reprodisk-tool: message" on standard error and ends with status 1.
[[noreturn]] void fail(const std::string& message);

// --- command line: GNU style, "--name value" or "--name=value", "--" ends
// the options, options and operands in any order; "-h" is "--help".
struct OptionRule {
    const char* name;  // without the leading "--"
    bool takes_value;
};

struct Arguments {
    std::map<std::string, std::string> values;  // options with a value
    std::map<std::string, bool> flags;          // options without one
    std::vector<std::string> operands;
    bool has(const std::string& name) const { return values.count(name) || flags.count(name); }
};

// Parses args; an unknown option or a missing value ends with an error that
// points to the command's --help.
Arguments parse_arguments(const std::vector<std::string>& args, const std::vector<OptionRule>& rules,
                          const std::string& command);

// --- the commands (args: everything behind the command's name)
int command_pack(const std::vector<std::string>& args);
int command_info(const std::vector<std::string>& args);
int command_verify(const std::vector<std::string>& args);
int command_extract(const std::vector<std::string>& args);

// --- the program's subsystems, set up for the tool

// The program's operator texts in English, with the same format arguments as
// the program's own; stored in the catalogue of the run state.
void fill_english_catalogue();
// The English text of one catalogue entry (for the tests of the table).
const char* english_text(int id);

// Routes what the core prints: ordinary lines to standard output, progress
// lines (ending in "\r") only to a terminal, and the core's error line
// (which begins with the program name, "reprodisk-tool: ") to standard error
// once the command has ended. Installed once at start.
void install_output_filter();
// Writes the error line the core left, if any, to standard error; true when
// there was one.
bool report_core_error();
// The core's error line without the program name (host paths in place of
// the tool's drives), taken away so that it is not reported again. Where the
// host refused a file operation, the file and the host's reason instead.
std::string take_core_error();
// message_buffer of the run state, the same way.
std::string message_text();
// Standard output of the process (the filter owns the C library's stdout).
FILE* tool_output();
bool output_is_terminal();

// A fresh run state and platform over the set whose volume 1 is set_path:
// its folder is drive D:, the program path is "D:\NAME", the console speaks
// UTF-8, nothing prompts or waits, and a stop of the core ends the command.
void open_session(const std::string& set_path);
// The same, false with nothing said where open_session would fail.
bool open_session_quietly(const std::string& set_path);
// Mounts host_folder as drive E: for the targets of extract; shown_folder
// is the folder as the user wrote it, for messages.
void mount_target(const std::string& host_folder, const std::string& shown_folder);
// A fresh empty folder under the system's temporary folder, and its removal
// with everything in it.
std::string make_scratch_folder();
void remove_scratch_folder(const std::string& folder);
// Mounts a scratch folder as drive E: for a check that extracts names only;
// messages name its files as the module does.
void mount_scratch_target(const std::string& host_folder);
// The host spelling of a DOS path on the mounted drives, for messages.
std::string host_path_of(const std::string& dos_path);

// --- a set read as the program reads it (read_as_program.cpp), after
// open_session; a stop of the core ends the command.

// The program's set-up (working buffer, volume set, message window, data
// stream) and the RunMode.
RunMode open_set_as_program();
// The rest of the program's reading, without its questions: the prologue's
// records, the extra buffers, read_payload (the writer's part), the
// epilogue's records.
void read_rest_as_program(const std::function<void()>& read_payload);

// One whole track of a diskette image, in the program's data_buffer.
struct ImageTrack {
    uint16_t cylinder, head, cylinders;
    const uint8_t* bytes;
    size_t size;
};
// The image stream as the program's writer reads it: the header, the one
// geometry rule (a geometry the program does not write ends the command),
// then every whole track. begin gets the geometry before the first track,
// take_track each track; either may be empty.
void read_image_as_program(const std::function<void(const GeometryRecord&)>& begin,
                           const std::function<void(const ImageTrack&)>& take_track);
// The module's header, then each file record given to take_record, its
// contents read past, as the program reads them; nothing is written.
void read_module_records(const std::function<void(const FileRecord&)>& take_record);
// The whole set read as the program reads it, after open_session: a module
// extracted with empty files into a scratch folder (removed again), an image
// read track by track. on_mode gets the RunMode first (may be empty).
void check_set_as_program(const std::function<void(RunMode)>& on_mode);

// The file name of a path's last component.
std::string file_name_of(const std::string& path);

// DOS packed date and time as "YYYY-MM-DD HH:MM:SS".
std::string format_dos_stamp(uint16_t date, uint16_t time);

}  // namespace tool
