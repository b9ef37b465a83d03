// The file an export writes, by the same rules on every platform: what is there decides whether
// it is written as it is, replaced through a new file, written in place, or refused.
#include "app/output_file.h"

#include "system/file_calls.h"
#include "system/output_calls.h"
#include "system/platform.h"

#include <cstring>

namespace {

// As the kernel stops following links at some depth, so does the search for the end of a chain
// that points nowhere.
constexpr int most_links_followed = 40;

// The length of the random part of a new file's name, which create_marked_file makes.
constexpr std::size_t random_characters = 6;

// Whether name is that of a new output file: it ends in output_mark and the random part.
bool is_marked(const std::string& name)
{
    std::size_t mark = std::strlen(output_mark);
    if (name.size() <= mark + random_characters)
        return false;
    return name.compare(name.size() - random_characters - mark, mark, output_mark) == 0;
}

// Removes the new files that exports killed while writing into folder left there.
void remove_killed_exports(const std::string& folder)
{
    for (const std::string& name : names_in_folder(folder))
        if (is_marked(name))
            remove_if_abandoned(path_in_folder(folder, name));
}

// Where a name that leads nowhere is to be created: the end of its chain of symbolic links, so
// the link stays and its target is made.
std::string end_of_links(const std::string& path)
{
    std::string at = path;
    std::string next;
    for (int hops = 0; hops < most_links_followed && link_target(at, next); ++hops)
        at = next;
    return at;
}

// Starts the new file that is to take path's place. existing: there is a file at path, whose
// owner, group, permissions and attributes the new file must take on. Returns false when no new
// file can take its place (nothing is left behind then), with the reason when none can be made.
bool begin_new_file(output_file& file, bool existing, std::string& reason)
{
    if (!create_marked_file(file.path + output_mark, file.handle, file.temp_path, reason))
        return false;
    if (!existing || take_on_identity(file.handle, file.temp_path, file.path)) {
        file.way = output_way::replaced;
        return true;
    }
    std::string ignored;
    close_handle(file.handle, ignored);
    files.remove(file.temp_path, ignored);
    file.temp_path.clear();
    return false;
}

// Opens the output as it is, for a stream or a file written in place.
bool begin_as_it_is(output_file& file, output_way way, std::string& reason)
{
    if (!open_for_writing(file.path, file.handle, reason))
        return false;
    file.way = way;
    return true;
}

// A regular file: replaced through a new file when the new one can be all that it is and it has
// no other name; written in place otherwise.
bool begin_regular(output_file& file, const path_status& status, std::string& reason)
{
    if (!full_path(file.path, file.path, reason))
        return false;
    remove_killed_exports(folder_of_path(file.path));
    if (status.links == 1 && begin_new_file(file, true, reason))
        return true;
    return begin_as_it_is(file, output_way::in_place, reason);
}

// Nothing there yet: a new file, made beside where it is to be and renamed there.
bool begin_missing(output_file& file, std::string& reason)
{
    file.path = end_of_links(file.path);
    remove_killed_exports(folder_of_path(file.path));
    return begin_new_file(file, false, reason);
}

// The file's name within the folder that holds path.
std::string name_in_folder(const std::string& path)
{
    std::string folder = folder_of_path(path);
    if (folder == "." && path.compare(0, 2, "./") != 0 && path.compare(0, 2, ".\\") != 0)
        return path;
    return path.substr(folder == "/" ? 1 : folder.size() + 1);
}

// The full path of the file a name that leads nowhere would make: the end of its links, in its
// folder's true name. Returns false when that folder is not there either.
bool path_to_be_made(const std::string& path, std::string& made)
{
    std::string end = end_of_links(path);
    std::string folder;
    std::string ignored;
    if (!full_path(folder_of_path(end), folder, ignored))
        return false;
    made = path_in_folder(folder, name_in_folder(end));
    return true;
}

}  // namespace

bool output_would_write(const std::string& path, const std::string& file_path)
{
    if (is_same_file(path, file_path))
        return true;
    path_status output{};
    path_status file{};
    std::string ignored;
    std::string made;
    std::string file_made;
    return status_of(path, output, ignored) && output.kind == path_kind::missing &&
           status_of(file_path, file, ignored) && file.kind == path_kind::missing && path_to_be_made(path, made) &&
           path_to_be_made(file_path, file_made) && made == file_made;
}

bool begin_output_file(const std::string& path, output_file& file, std::string& reason)
{
    file = output_file{-1, output_way::as_is, "", path, 0};
    path_status status{};
    if (!status_of(path, status, reason))
        return false;
    switch (status.kind) {
    case path_kind::missing:
        return begin_missing(file, reason);
    case path_kind::regular:
        return begin_regular(file, status, reason);
    case path_kind::stream:
        return begin_as_it_is(file, output_way::as_is, reason);
    case path_kind::directory:
        reason = own_reason::is_directory;
        return false;
    case path_kind::socket:
        reason = own_reason::is_socket;
        return false;
    }
    return false;
}

bool write_output_file(output_file& file, const char* bytes, std::size_t size, std::string& reason)
{
    if (!write_handle(file.handle, bytes, size, reason))
        return false;
    // A file's bytes go on to the disk as the export goes on, so that its sync finds little left:
    // 0.06 s of a million devices' 0.23 s export when it found all of them (bench/README.md).
    if (file.way != output_way::as_is)
        files.start_writeback({file.handle}, file.written, size);
    file.written += size;
    return true;
}

bool commit_output_file(output_file& file, std::string& reason)
{
    std::intptr_t handle = file.handle;
    file.handle = -1;
    // A stream has nothing to sync or cut: what was written has gone on.
    bool whole = file.way == output_way::as_is ||
                 ((file.way != output_way::in_place || files.truncate({handle}, file.written, reason)) &&
                  files.sync({handle}, reason));
    std::string closing;
    if (!close_handle(handle, closing) && whole) {
        whole = false;
        reason = closing;
    }
    // Closed before the rename, as Windows renames no open file: should the next export remove
    // the new file in that moment, the rename fails and says so, and the old file stays.
    if (whole && file.way == output_way::replaced) {
        whole = rename_over_file(file.temp_path, file.path, reason);
        if (whole)
            sync_folder(folder_of_path(file.path));
    }
    if (!whole)
        abandon_output_file(file);
    return whole;
}

void abandon_output_file(output_file& file)
{
    std::string ignored;
    if (file.handle != -1)
        close_handle(file.handle, ignored);
    file.handle = -1;
    if (file.way == output_way::replaced && !file.temp_path.empty())
        files.remove(file.temp_path, ignored);
    file.temp_path.clear();
}
