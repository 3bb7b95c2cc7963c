// The program's operator texts in English for the tool: the same entries and
// the same format arguments, in the same order, as the program's catalogue.
#include "frame/run_state.h"
#include "tool.h"

namespace tool {

namespace {

// Pairs a catalogue id with its English text, so each text is found by its id and not by its place
// in the table.
struct EnglishEntry {
    MessageId id;
    const char* text;
};

// One entry for each MessageId; a text keeps the printf-style conversions (%s, %ld, %.0f) of its
// id, because callers pass the same arguments in the same order to whichever catalogue is filled
// in, and "%%" stands for one printed "%".
const EnglishEntry english_entries[] = {
    {MSG_NONE, ""},
    {MSG_TITLE, "(diskette and module reproduction, version %s)\n"},
    {MSG_PROCESSED_ON, "Processed on %s at %s\n"},
    {MSG_CREATING_DISKETTE, "Creating the diskette...\n"},
    {MSG_CREATING_FILES, "Creating files...\n"},
    {MSG_DISKETTE_DONE, "The diskette is finished.\n"},
    {MSG_FILES_DONE, "All files are created.\n"},
    {MSG_FILE_CREATED, "created %s (%ld bytes)\n"},
    {MSG_PERCENT_DONE, "%.0f%% done\r"},
    {MSG_NEEDS_VOLUME, "this program needs%s\nkeep the diskettes that hold them at hand\n"},
    {MSG_READING_DATA, "Reading data, please wait...\r"},
    {MSG_CONTINUE_YN, "Continue? (Y/N)"},
    {MSG_ERASE_WARNING_YN, "All files on the diskette will be erased.\nContinue? (Y/N)"},
    {MSG_COPY_NOTICE_YN, "Do you agree not to copy or lend this %s without permission? (Y/N)"},
    {MSG_WORD_DISKETTE, "diskette"},
    {MSG_WORD_FILE, "file"},
    {MSG_INSERT_INTO_DRIVE, "Insert %s\ninto drive %s and press Enter\n"},
    {MSG_NEW_FORMATTED_DISKETTE, "a new formatted diskette"},
    {MSG_TARGET_DISKETTE, "the target diskette"},
    {MSG_PROGRAM_DISKETTE, "the diskette holding the program (%s)"},
    {MSG_VOLUME_DISKETTE, "the diskette holding the file (%s)"},
    {MSG_CRC_ERROR, "CRC error\n"},
    {MSG_FILE_NOT_FOUND, "file %s not found\n"},
    {MSG_FILE_IO_ERROR, "file read or write error\n"},
    {MSG_CANNOT_OPEN, "cannot open file %s\n"},
    {MSG_FILE_INVALID, "file %s is not the expected volume of this set\n"},
    {MSG_DISKETTE_IO_ERROR, "diskette read or write error\n"},
    {MSG_NEEDS_VOLUME_SAME_DIR, "the set needs%s in the same folder\n"},
    {MSG_BAD_PARAMETER, "parameter %s is not valid\n"},
    {MSG_TERMINATED_ON, "*** Process terminated on %s at %s\n"},
    {MSG_NO_MEMORY, "not enough memory\n"},
    {MSG_WRONG_DISKETTE, "wrong diskette\n"},
    {MSG_DATA_FORMAT_ERROR, "format error in the data\n"},
    {MSG_WRONG_DISKETTE_TYPE, "wrong diskette type\n"},
    {MSG_NO_AGREEMENT, "stopped: no agreement to the notice on copying\n"},
    {MSG_MKDIR_FAILED, "cannot create directory %s\n"},
    {MSG_INPUT_FILES, "input files are "},
};

// The check counts entries only: the ids must also be distinct, since with MSG_COUNT entries a
// repeated id means some other id has no English text.
static_assert(sizeof english_entries / sizeof english_entries[0] == MSG_COUNT,
              "every catalogue entry has its English text");

}  // namespace

// A linear search over the table, so any int may be asked for; an id that no entry holds, such as
// MSG_COUNT or a negative number, gives nullptr.
const char* english_text(int id) {
    for (const EnglishEntry& entry : english_entries)
        if (entry.id == id) return entry.text;
    return nullptr;
}

// Each text goes into run.catalogue.texts at its own id, replacing what was there; the table's
// order does not matter.
void fill_english_catalogue() {
    for (const EnglishEntry& entry : english_entries) run.catalogue.texts[entry.id] = entry.text;
}

}  // namespace tool
