// What the commands share: the command line, errors, and the set-up of the
// program's subsystems for a set (platform, run state, English catalogue,
// the route of what the core prints).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "frame/frame.h"
#include "host.h"
#include "pack/pack.h"
#include "program/program.h"
#include "tool.h"

namespace tool {

namespace fs = std::filesystem;

namespace {

const char ERROR_PREFIX[] = "reprodisk-tool: ";
const char SET_DRIVE = 'D';
const char TARGET_DRIVE = 'E';
// Between a folder and the names in it, in the paths the tool prints.
const char SEPARATOR = static_cast<char>(fs::path::preferred_separator);

FILE* process_stdout = nullptr;
bool stdout_is_terminal = false;
std::string pending_output;   // printed by the core, not yet a whole line
std::string core_error;       // the core's error line, held until the command ends
std::string set_folder, target_folder;
std::string target_prefix;  // what E:\ stands for in messages
// The two folders as the host resolves them, and as the user wrote them:
// messages that name a file there use the user's spelling ("OUT/BIG.BIN").
std::string set_real, set_shown, target_real, target_shown;

void route_piece(const std::string& piece) {
    if (piece.compare(0, std::strlen(ERROR_PREFIX), ERROR_PREFIX) == 0) {
        core_error += piece;
        return;
    }
    if (!piece.empty() && piece.back() == '\r' && !stdout_is_terminal) return;
    std::fwrite(piece.data(), 1, piece.size(), process_stdout);
    std::fflush(process_stdout);
}

void filter_write(const char* bytes, size_t size) {
    pending_output.append(bytes, size);
    size_t start = 0, end;
    while ((end = pending_output.find_first_of("\n\r", start)) != std::string::npos) {
        route_piece(pending_output.substr(start, end + 1 - start));
        start = end + 1;
    }
    pending_output.erase(0, start);
}

std::string real_folder(const std::string& folder) {
    std::error_code failure;
    fs::path real = fs::canonical(host::path_of(folder), failure);
    return failure ? folder : host::text_of(real);
}

// A host path below one of the tool's folders, spelled from that folder as
// the user wrote it.
std::string shown_host_path(const std::string& host_path) {
    for (const auto& [real, shown] : {std::pair{target_real, target_shown}, std::pair{set_real, set_shown}}) {
        if (real.empty() || host_path.compare(0, real.size(), real) != 0) continue;
        bool real_is_root = !real.empty() && (real.back() == '/' || real.back() == SEPARATOR);
        if (!real_is_root && host_path.size() > real.size() && host_path[real.size()] != '/' &&
            host_path[real.size()] != SEPARATOR)
            continue;
        std::string rest = host_path.substr(real.size());
        while (!rest.empty() && (rest[0] == '/' || rest[0] == SEPARATOR)) rest.erase(0, 1);
        if (shown.empty()) return rest;
        return shown.back() == '/' || shown.back() == SEPARATOR ? shown + rest : shown + SEPARATOR + rest;
    }
    return host_path;
}

// When the core stopped because the host refused a file operation, the file
// and the host's reason ("OUT/BIG.BIN: no space left on device"), where the
// program's own text says only that reading or writing failed.
std::string host_failure_text() {
    if (run.error_id != MSG_FILE_IO_ERROR && run.error_id != MSG_CANNOT_OPEN && run.error_id != MSG_MKDIR_FAILED)
        return "";
    char host_path[4096];
    int reason = platform_last_failure(host_path, sizeof host_path);
    if (reason == 0) return "";
    return shown_host_path(host_path) + ": " + pack::system_reason(reason);
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

void fail(const std::string& message) {
    std::fflush(process_stdout ? process_stdout : stdout);
    std::fprintf(stderr, "%s%s\n", ERROR_PREFIX, message.c_str());
    throw ToolExit{1};
}

FILE* tool_output() { return process_stdout ? process_stdout : stdout; }
bool output_is_terminal() { return stdout_is_terminal; }

void install_output_filter() {
    process_stdout = stdout;
    stdout_is_terminal = host::is_terminal(stdout);
}

std::string take_core_error() {
    if (pending_output.compare(0, std::strlen(ERROR_PREFIX), ERROR_PREFIX) == 0) {
        core_error += pending_output;
        pending_output.clear();
    }
    std::string text = core_error;
    core_error.clear();
    if (text.empty()) return text;
    std::string host_failure = host_failure_text();
    if (!host_failure.empty()) return host_failure;
    if (text.compare(0, std::strlen(ERROR_PREFIX), ERROR_PREFIX) == 0) text.erase(0, std::strlen(ERROR_PREFIX));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The core names files by their DOS paths on the tool's own drives.
    text = replace_all(text, std::string(1, SET_DRIVE) + ":\\", set_folder + SEPARATOR);
    if (!target_folder.empty()) text = replace_all(text, std::string(1, TARGET_DRIVE) + ":\\", target_prefix);
    return text;
}

std::string message_text() {
    std::string text;
    if (!pack::cp932_to_utf8(run.message_buffer, &text)) text = run.message_buffer;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    text = replace_all(text, std::string(1, SET_DRIVE) + ":\\", set_folder + SEPARATOR);
    if (!target_folder.empty()) text = replace_all(text, std::string(1, TARGET_DRIVE) + ":\\", target_prefix);
    return text;
}

bool report_core_error() {
    std::string text = take_core_error();
    if (text.empty()) return false;
    std::fflush(process_stdout);
    std::fprintf(stderr, "%s%s\n", ERROR_PREFIX, text.c_str());
    return true;
}

namespace {

// open_session without its failure: the reason, or empty when the session is open.
std::string start_session(const std::string& set_path) {
    std::error_code failure;
    fs::path absolute = fs::absolute(host::path_of(set_path), failure);
    if (failure || !fs::is_regular_file(absolute, failure)) return "\"" + set_path + "\": no such file";
    set_folder = host::text_of(absolute.parent_path());
    set_real = real_folder(set_folder);
    set_shown = host::text_of(host::path_of(set_path).parent_path());
    target_folder.clear();
    target_prefix.clear();
    target_real.clear();
    target_shown.clear();

    std::memset(&run, 0, sizeof run);
    platform_reset();
    platform_set_console(PLATFORM_CONSOLE_UTF8);
    console_use_input("");  // a pause record waits for nothing
    console_use_output(filter_write);
    // The tool is no DOS program: the buffers it asks for never run short.
    platform_set_memory_budget(16u << 20);
    if (platform_mount(SET_DRIVE, set_folder.c_str()) != 0) return "\"" + set_folder + "\": cannot be read";
    fill_english_catalogue();

    char dos_name[260];
    std::string name = host::text_of(absolute.filename());
    if (platform_name_to_dos(name.c_str(), dos_name, sizeof dos_name) != 0)
        return "\"" + name + "\": a name that code page 932 cannot hold unchanged";
    // What begin_run takes from argument 0, for a program on drive D:.
    text_format(run.program_path, sizeof run.program_path, "%c:\\%s", SET_DRIVE, dos_name);
    // The program as built has nothing behind it; its last bytes would only
    // be taken for a damaged volume. A damaged set has its bytes and goes on
    // to the checks that name what fails.
    if (platform_program_appended(run.program_path) == 0)
        return name + ": no volume set is appended to this program; make one with reprodisk-tool pack";
    text_format(run.program_dir, sizeof run.program_dir, "%c:\\", SET_DRIVE);
    text_copy(run.program_name, sizeof run.program_name, "reprodisk-tool");
    text_copy(run.version_text, sizeof run.version_text, "1.00D");
    run.program_drive = static_cast<uint8_t>(SET_DRIVE - 'A');
    run.target_drive = run.program_drive;
    return "";
}

}  // namespace

void open_session(const std::string& set_path) {
    std::string failure = start_session(set_path);
    if (!failure.empty()) fail(failure);
}

bool open_session_quietly(const std::string& set_path) { return start_session(set_path).empty(); }

void mount_target(const std::string& host_folder, const std::string& shown_folder) {
    target_folder = host_folder;
    target_prefix = host_folder + SEPARATOR;
    target_real = real_folder(host_folder);
    target_shown = shown_folder;
    if (platform_mount(TARGET_DRIVE, host_folder.c_str()) != 0) fail("\"" + host_folder + "\": cannot be used");
    char current[4] = {TARGET_DRIVE, ':', '\\', '\0'};
    if (platform_set_current(current) != 0) fail("\"" + host_folder + "\": cannot be used");
    run.target_drive = static_cast<uint8_t>(TARGET_DRIVE - 'A');
    run.target_arg[0] = '\0';  // names stay relative to E:\, so the lines show them as stored
}

std::string make_scratch_folder() {
    std::string folder = host::make_scratch_folder();
    if (folder.empty()) fail("cannot make a scratch folder: " + pack::system_reason(errno));
    return folder;
}

void remove_scratch_folder(const std::string& folder) {
    // What the check made read-only is made writable first, folders and
    // files alike, without following links.
    std::error_code failure;
    const fs::path root = host::path_of(folder);
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, failure);
    for (fs::recursive_directory_iterator it(root, failure), end; !failure && it != end; it.increment(failure)) {
        if (!it->is_symlink(failure))
            fs::permissions(it->path(), fs::perms::owner_read | fs::perms::owner_write |
                                            (it->is_directory(failure) ? fs::perms::owner_exec : fs::perms::none),
                            fs::perm_options::add, failure);
        failure.clear();
    }
    fs::remove_all(root, failure);
}

void mount_scratch_target(const std::string& host_folder) {
    mount_target(host_folder, "");
    target_prefix = "";
}

std::string host_path_of(const std::string& dos_path) {
    std::string text = dos_path;
    if (text.size() >= 3 && text[1] == ':' && text[2] == '\\') {
        char drive = text[0];
        const std::string& folder = drive == SET_DRIVE ? set_folder : target_folder;
        std::string rest;
        if (!pack::cp932_to_utf8(text.substr(3), &rest)) rest = text.substr(3);
        return folder + SEPARATOR + rest;
    }
    std::string converted;
    return pack::cp932_to_utf8(text, &converted) ? converted : text;
}

std::string file_name_of(const std::string& path) { return host::file_name_of(path); }

std::string format_dos_stamp(uint16_t date, uint16_t time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980u + (date >> 9), (date >> 5) & 15u,
                  date & 31u, time >> 11, (time >> 5) & 63u, (time & 31u) * 2);
    return text;
}

Arguments parse_arguments(const std::vector<std::string>& args, const std::vector<OptionRule>& rules,
                          const std::string& command) {
    Arguments parsed;
    const std::string help_hint = " (see reprodisk-tool " + command + " --help)";
    bool options_ended = false;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& arg = args[i];
        if (!options_ended && arg == "-h") {  // every command has --help
            parsed.flags["help"] = true;
            continue;
        }
        if (options_ended || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            if (!options_ended && arg.size() >= 2 && arg[0] == '-' && arg[1] != '-')
                fail("unknown option \"" + arg + "\"" + help_hint);
            parsed.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        size_t equals = arg.find('=');
        std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const OptionRule* rule = nullptr;
        for (const OptionRule& candidate : rules)
            if (name == candidate.name) rule = &candidate;
        if (rule == nullptr) fail("unknown option \"--" + name + "\"" + help_hint);
        if (!rule->takes_value) {
            if (equals != std::string::npos) fail("--" + name + " takes no value" + help_hint);
            parsed.flags[name] = true;
            continue;
        }
        if (parsed.values.count(name)) fail("--" + name + " given twice" + help_hint);
        if (equals != std::string::npos) {
            parsed.values[name] = arg.substr(equals + 1);
        } else {
            if (i + 1 >= args.size()) fail("--" + name + " needs a value" + help_hint);
            parsed.values[name] = args[++i];
        }
    }
    return parsed;
}

}  // namespace tool
