// reprodisk-tool: pack, examine, verify and extract volume sets.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host.h"
#include "tool.h"

namespace {

// Printed only when the first argument is -h or --help; a command's own help comes from that
// command, so "pack --help" never reaches this text.
const char MAIN_HELP[] =
    "Usage: reprodisk-tool COMMAND [OPTION]... [ARGUMENT]...\n"
    "Build and examine the volume sets that reprodisk reproduces.\n"
    "\n"
    "Commands:\n"
    "  pack (--image FILE | --dir DIR) [--messages FILE] [--volume-size SIZE]\n"
    "       [--for linux|dos | --stub FILE] [--key N] [--stamp N] OUT.EXE\n"
    "                              pack a diskette image or a folder into a set\n"
    "  info SET.EXE                show what a set holds\n"
    "  verify SET.EXE              check every CRC of every volume and block\n"
    "  extract SET.EXE (--to DIR | --image FILE) [--force]\n"
    "                              take the files or the image out of a set\n"
    "\n"
    "  -h, --help                  show this help ('reprodisk-tool COMMAND --help'\n"
    "                              for a command's own)\n"
    "  --version                   show the version\n"
    "\n"
    "Errors are reported on standard error; the exit status is then 1.\n";

}  // namespace

int main(int argc, char** argv) {
    host::prepare_process();
    tool::install_output_filter();
    std::vector<std::string> args;
    // A failed conversion is only recorded here and reported inside the try, so the ToolExit that
    // fail throws is caught below and becomes status 1 like any other error.
    bool arguments_read = host::arguments(argc, argv, &args);
    try {
        if (!arguments_read) tool::fail("an argument is not valid Unicode text");
        if (args.empty()) tool::fail("no command given (see reprodisk-tool --help)");
        const std::string command = args[0];
        std::vector<std::string> rest(args.begin() + 1, args.end());
        // Only the first argument is checked for help and version; anything after a command name
        // goes to that command's own parser.
        if (command == "--help" || command == "-h") {
            std::fputs(MAIN_HELP, tool::tool_output());
            return 0;
        }
        if (command == "--version") {
            std::fputs("reprodisk-tool 1.0.0\n", tool::tool_output());
            return 0;
        }
        if (command == "pack") return tool::command_pack(rest);
        if (command == "info") return tool::command_info(rest);
        if (command == "verify") return tool::command_verify(rest);
        if (command == "extract") return tool::command_extract(rest);
        // fail writes the prefixed message to standard error and throws ToolExit{1}, so control
        // never falls off the end of the try.
        tool::fail("unknown command \"" + command + "\" (see reprodisk-tool --help)");
    } catch (const tool::ToolExit& exit) {
        // The message is already on standard error; flushing here makes sure any earlier command
        // output still reaches standard output before the process returns.
        std::fflush(tool::tool_output());
        return exit.status;
    } catch (const std::bad_alloc&) {
        // The command's temporary files went with the frames that made them.
        std::fflush(tool::tool_output());
        // Standard output was flushed first, so lines already printed come out ahead of this
        // message; status 1 matches every other error.
        std::fputs("reprodisk-tool: not enough memory\n", stderr);
        return 1;
    }
}
