/*
 * Builds a tar file from a plain list of entries, writing them in the order given with their names
 * and link targets unchanged. Each entry gets a header that suits its kind, and only regular files
 * with content are followed by data. Parent folders are not added, so a test lists them itself if
 * it wants them.
 */
#pragma once
// Real tar archives for update tests, written with libarchive, hostile entries included.
#include <archive.h>
#include <archive_entry.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ambrelle::test {

struct ArchiveEntry {
    enum class Kind { file, dir, symlink, hardlink, charDevice, fifo } kind = Kind::file;
    std::string name;
    std::string content;  // file bytes, or the link target
    int mode = 0644;
};

// Writes a tar archive, zstd- or gzip-compressed by the file name (.tar.zst / .tar.gz).
inline bool writeArchive(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries) {
    struct archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    const std::string n = file.string();
    // The length test keeps the subtraction from wrapping below zero on short names. Any ending
    // other than ".zst" gives gzip.
    if (n.size() > 4 && n.substr(n.size() - 4) == ".zst") archive_write_add_filter_zstd(a);
    else archive_write_add_filter_gzip(a);
    if (archive_write_open_filename(a, n.c_str()) != ARCHIVE_OK) {
        archive_write_free(a);
        return false;
    }
    bool ok = true;
    for (const auto& e : entries) {
        struct archive_entry* x = archive_entry_new();
        archive_entry_set_pathname(x, e.name.c_str());
        archive_entry_set_perm(x, static_cast<mode_t>(e.mode));
        switch (e.kind) {
            case ArchiveEntry::Kind::file:
                archive_entry_set_filetype(x, AE_IFREG);
                // A tar header comes before its data and records the length, so the size must be
                // set before the header is written.
                archive_entry_set_size(x, static_cast<la_int64_t>(e.content.size()));
                break;
            case ArchiveEntry::Kind::dir: archive_entry_set_filetype(x, AE_IFDIR); break;
            case ArchiveEntry::Kind::symlink:
                archive_entry_set_filetype(x, AE_IFLNK);
                archive_entry_set_symlink(x, e.content.c_str());
                break;
            case ArchiveEntry::Kind::hardlink:
                // The link target is what makes this a hard link; it carries no size or data, and
                // its content field is read as the target path.
                archive_entry_set_filetype(x, AE_IFREG);
                archive_entry_set_hardlink(x, e.content.c_str());
                break;
            case ArchiveEntry::Kind::charDevice:
                archive_entry_set_filetype(x, AE_IFCHR);
                archive_entry_set_rdev(x, makedev(1, 3));
                break;
            case ArchiveEntry::Kind::fifo: archive_entry_set_filetype(x, AE_IFIFO); break;
        }
        // A failed entry marks the result false, but the loop goes on, so later entries are still
        // attempted and every entry object is freed.
        if (archive_write_header(a, x) != ARCHIVE_OK) ok = false;
        // For links, content holds the target and is already in the header, so it must not be
        // written as data too.
        if (e.kind == ArchiveEntry::Kind::file && !e.content.empty())
            if (archive_write_data(a, e.content.data(), e.content.size()) < 0) ok = false;
        archive_entry_free(x);
    }
    archive_write_close(a);
    archive_write_free(a);
    return ok;
}

}  // namespace ambrelle::test
