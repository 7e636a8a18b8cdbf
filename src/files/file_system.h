// What the pass on files needs from the operating system. file.cpp decides
// from these facts how the output is written; file_posix.cpp provides them
// with POSIX calls and file_windows.cpp with Windows calls.
//
// Every function returns 0 or the system's error number (errno), taken right
// after the failing call, on the thread that made it. None throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace smd_internal {

// An open file, and the error number of its first failed read, write or
// close, so that the cause is known whichever thread made the call.
struct sys_file_t {
    intptr_t handle = -1;  // a descriptor, or the system's handle
    int error_number = 0;
    // Bytes written, and how many of them the system was told to start
    // writing back (a temporary file only; see sys_write).
    uint64_t written = 0;
    uint64_t written_back = 0;
    bool early_writeback = false;
    // A file this run creates is written in whole blocks (see sys_write):
    // what is left of the last write waits in `held`.
    bool whole_blocks = false;
    char* held = nullptr;
    size_t held_size = 0;
};

enum class sys_kind_t : uint8_t { regular, folder, character_device, other };

// Which file a path or an open file is, and what kind.
struct sys_identity_t {
    uint64_t volume = 0;  // st_dev
    uint64_t id[2] = {};  // st_ino; room for a 128-bit file id
    sys_kind_t kind = sys_kind_t::other;
    uint64_t links = 1;
    uint64_t size = 0;  // bytes of a regular file when asked
    int64_t modified = 0;  // last written, seconds since 1970-01-01 UTC (a regular file)
};

// What a replacement takes over from the file it replaces.
struct sys_keep_t {
    uint32_t mode = 0;  // permission bits
    uint32_t owner = 0;
    uint32_t group = 0;
};

// Where the output path leads.
struct sys_output_facts_t {
    // Names a file through an open descriptor (/dev/stdout, /dev/fd/N,
    // /proc/self/fd/N): someone else holds that file open.
    bool descriptor = false;
    // `final_path` holds the path after every symbolic link was followed;
    // false when that could not be found out (the open will say why).
    bool resolved = false;
    std::string final_path;
    bool exists = false;  // something is at `final_path`; then:
    sys_identity_t identity;
    int write_error = 0;  // why the process may not write it, 0 when it may
    bool replaceable = false;  // the folder lets this process put another file in its place
    sys_keep_t keep;
};

// Whether two identities are one file: the same volume and file id,
// whatever names led to it.
inline bool sys_same_file(const sys_identity_t& a, const sys_identity_t& b)
{
    return a.volume == b.volume && a.id[0] == b.id[0] && a.id[1] == b.id[1];
}

// An order of files by identity, for sorted lists of them: identities
// that are one file are neither before the other.
inline bool sys_file_before(const sys_identity_t& a, const sys_identity_t& b)
{
    if (a.volume != b.volume)
        return a.volume < b.volume;
    return a.id[1] != b.id[1] ? a.id[1] < b.id[1] : a.id[0] < b.id[0];
}

// Identifies what `path` leads to, following symbolic links.
int sys_identify_path(const char* path, sys_identity_t* identity);
int sys_identify(const sys_file_t& file, sys_identity_t* identity);

// Identifies the file standard output writes to. On Windows only a regular
// file has an identity to compare (NUL and the console have no file id):
// anything else fails with ENODEV.
int sys_identify_standard_output(sys_identity_t* identity);

// Opens for reading.
int sys_open_input(const char* path, sys_file_t* file);

// The pass's source, write and finish callbacks on a sys_file_t. A failure
// keeps the first error number in the file; close closes once, and drops
// whatever a write still holds: sys_flush writes that first.
ptrdiff_t sys_read(void* file, char* buffer, size_t capacity);
int sys_write(void* file, const char* data, size_t size);
int sys_flush(sys_file_t* file);
int sys_close(void* file);

// Fills `*facts` (cleared by the caller) for the output `path`. The one
// call here that may throw, std::bad_alloc when memory runs out: the file
// pass catches it.
void sys_examine_output(const char* path, sys_output_facts_t* facts);

// Opens `path` for writing, creating it when absent, without truncating it.
int sys_open_in_place(const char* path, sys_file_t* file);
int sys_truncate(sys_file_t* file);

// Creates `path` as a new, empty file, failing with EEXIST when something
// is there already. It is readable by its owner alone when it is to replace
// an existing file (`replaces`); otherwise it gets the mode a new file gets.
int sys_create_exclusive(const std::string& path, bool replaces, sys_file_t* file);

// A number that differs between processes running at once: what makes
// temporary names differ when their clocks agree.
uint64_t sys_process_id();

// Whether `c` separates the components of a path.
bool sys_is_separator(char c);

// Where a path's names start after the system's own kind of root, which
// goes to `*root`: on Windows a drive ("C:") or a UNC server and share
// ("\\\\server\\share\\"); elsewhere there is none (0, ""). A separator
// after it is the caller's.
size_t sys_path_prefix(const std::string& path, std::string* root);

// Orders file names as the file system tells them apart (<0, 0, >0): on
// Windows, names that differ only in letter case name one file.
int sys_compare_names(const std::string& a, const std::string& b);

// Tunes the C library's allocator for a process that runs its passes and
// ends (a batch's passes one after another on each thread, or one pass):
// freed buffers are kept for the next pass or the exit rather than handed
// back to the system. Nothing where the C library has no such setting.
void sys_keep_freed_memory();

// Gives the open replacement the old file's mode, owner and group (owner
// and group as far as the process may set them).
int sys_keep(sys_file_t* file, const sys_keep_t& keep);

// Advice that the cached pages of the existing output `path`, which is to
// be replaced and is `identity`, will not be read again, given on a thread
// of its own while the pass runs, so that the rename over it has fewer
// pages to free. Its content is untouched. Nothing for a small file, where
// the system has no such advice, or when `path` is now another file.
void sys_forget_cached(const std::string& path, const sys_identity_t& identity);

// Puts `temporary_path` in the place of `final_path` in one step; `replaces`
// says whether a file is there to be replaced.
int sys_replace(const std::string& temporary_path, const std::string& final_path, bool replaces);

int sys_remove(const std::string& path);

// Holds off the interrupts an interrupted run is cleaned up on (SIGINT,
// SIGTERM, SIGHUP) on the calling thread, and returns which were held off
// already, for sys_release_interrupts to leave so. Nothing on Windows, where
// a console's control handler runs on a thread of its own.
unsigned sys_hold_interrupts();
void sys_release_interrupts(unsigned held_before);

// One entry of a folder: its name, whether it is a folder, and whether it
// is reached through a link (a symbolic link, a junction), which a walk
// through a tree does not follow.
struct sys_folder_entry_t {
    std::string name;
    bool folder = false;
    bool link = false;
};

// The entries of the folder `path`, "." and ".." left out, in the system's
// order; on Windows by their long names alone. May throw std::bad_alloc.
int sys_list_folder(const std::string& path, std::vector<sys_folder_entry_t>* entries);

// `name` as the file system compares names: on Windows in the system's
// upper case (names that differ only in letter case name one file), as it
// is elsewhere. May throw std::bad_alloc.
std::string sys_name_key(const std::string& name);

// Whether a program on this system expands the wildcards of its own
// arguments: on Windows the command prompt hands `*.smd` over as typed.
bool sys_programs_expand_wildcards();

// Makes the folder `path` (its parent must exist); 0 when it exists already
// as a folder.
int sys_make_folder(const std::string& path);

// The process's current folder, as a path.
int sys_current_folder(std::string* path);

}  // namespace smd_internal
