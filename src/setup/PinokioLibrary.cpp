/*
 * Reads what an import left under the home's migration folder and turns it into a summary and into
 * rows for a list. The summary compares the destinations named in journal.json with the files
 * really on disk; creations() lists the media among them, and history() lists the jobs from the
 * history files. Both kinds of row go through the same filter(). Nothing here writes to disk, and
 * missing or malformed input leads to fewer rows or lower counts instead of an error.
 */
#include "setup/PinokioLibrary.hpp"

#include <glib.h>

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.hpp"
#include "platform/OutsideJson.hpp"

namespace ambrelle {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

json readJson(const fs::path& p) {
    std::string text;
    // An unreadable file gives a JSON null and a bad text a discarded value; neither is an object,
    // so one is_object() test in the callers covers both.
    if (!platform::readFile(p, text)) return nullptr;
    return platform::parseOutsideJson(text);  // discarded on error
}

json readObject(const fs::path& p) {
    json j = readJson(p);
    return j.is_object() ? j : json::object();
}

std::string trimmedHome(const fs::path& home) {
    std::string h = home.string();
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    return h;
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

std::string pretty(const json& j) {
    // dump throws on a string that is not valid UTF-8; the row then gets an empty detail instead
    // of the whole list failing.
    try {
        return j.dump(2);
    } catch (...) {
        return {};
    }
}

std::string fold(const std::string& s) {
    gchar* f = g_utf8_casefold(s.data(), static_cast<gssize>(s.size()));
    std::string out = f ? f : s;
    g_free(f);
    return out;
}

std::string lowerAscii(std::string s) {
    // The cast to unsigned char is required: tolower is undefined for negative values, which bytes
    // above 127 can be where char is signed.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

MigrationSummary MigrationSummary::read(const fs::path& home) {
    MigrationSummary s;
    const fs::path mig = home / "migration";
    // A set, so a destination named by several journal entries counts once.
    std::set<std::string> dests;
    const json journal = readObject(mig / "journal.json");
    for (const auto& [key, v] : journal.items()) {
        if (!v.is_object()) continue;
        auto d = v.find("dest");
        if (d != v.end() && d->is_string()) dests.insert(d->get<std::string>());
    }
    // The closing slash keeps a sibling folder out: with home "/a/app", the path "/a/app2/x" does
    // not match "/a/app/".
    const std::string prefix = trimmedHome(home) + "/";
    for (const auto& d : dests) {
        std::error_code ec;
        if (startsWith(d, prefix) && fs::exists(d, ec) && !fs::is_directory(d, ec)) ++s.available;
    }
    const json report = readObject(mig / "report.json");
    int failures = 0;
    if (auto f = report.find("failures"); f != report.end() && f->is_array()) failures = static_cast<int>(f->size());
    // The larger of two views of the same trouble, not their sum. With 10 destinations, 8 of them
    // available and 1 failure reported, it is max(1, 10 - 8) = 2.
    s.needsRetry = std::max(failures, static_cast<int>(dests.size()) - s.available);
    std::error_code ec;
    // Three signs of an unfinished import, strongest first: something to retry, the pending
    // marker, or an allocations file while the report is missing, unreadable or empty.
    if (s.needsRetry > 0) s.unfinished = true;
    else if (fs::exists(home / ".import_pending", ec)) s.unfinished = true;
    else s.unfinished = report.empty() && fs::exists(mig / "allocations.json", ec);
    return s;
}

std::string MigrationSummary::text() const {
    return std::to_string(available) +
           (unfinished ? " files available. Import is unfinished. Restore any unavailable source folder at the same "
                         "path, check that the app folder is writable, then retry."
                       : " files available. Pinokio originals stay unchanged.");
}

namespace PinokioLibrary {

std::vector<MigrationRow> creations(const fs::path& home) {
    std::vector<MigrationRow> rows;
    const json journal = readJson(home / "migration" / "journal.json");
    if (!journal.is_object()) return rows;
    // One entry that is not an object empties the whole list, unlike the summary, which skips such
    // entries. The loop below relies on this when it calls find on each value.
    for (const auto& [k, v] : journal.items())
        if (!v.is_object()) return rows;
    static const std::set<std::string> kinds{"mp4", "mov", "webm", "png", "jpg", "jpeg",
                                             "webp", "wav", "mp3", "m4a", "flac", "ogg"};
    const std::string h = trimmedHome(home);
    const std::string outputs = h + "/outputs/";
    const std::string library = h + "/uploads/library/";
    std::set<std::string> kept;
    for (const auto& [k, v] : journal.items()) {
        auto d = v.find("dest");
        if (d == v.end() || !d->is_string()) continue;
        const std::string path = d->get<std::string>();
        std::error_code ec;
        if (!fs::exists(path, ec)) continue;
        std::string ext = fs::path(path).extension().string();
        // extension() keeps its dot, while the kinds have none: ".MP4" becomes "MP4" here and
        // "mp4" in the test below.
        if (!ext.empty()) ext.erase(0, 1);
        if (!kinds.count(lowerAscii(ext))) continue;
        if (!startsWith(path, outputs) && !startsWith(path, library)) continue;
        if (!kept.insert(path).second) continue;
        MigrationRow r;
        r.id = path;
        r.path = path;
        r.title = fs::path(path).filename().string();
        std::string text;
        // The sidecar's name is the full file name plus ".json", as in "clip.mp4.json". A missing
        // file and an unparsable one both end as discarded and get the fallback text.
        const json sidecar = platform::readFile(path + ".json", text) ? platform::parseOutsideJson(text)
                                                                      : json(json::value_t::discarded);
        r.detail = sidecar.is_discarded() ? "No metadata sidecar.\n" + path : pretty(sidecar);
        rows.push_back(std::move(r));
    }
    // Stable, so rows whose titles compare equal stay in the journal's key order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const MigrationRow& a, const MigrationRow& b) { return naturalLess(a.title, b.title); });
    return rows;
}

std::vector<MigrationRow> history(const fs::path& home) {
    std::vector<MigrationRow> rows;
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(home / "migration" / "history", ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    // Directory order is unspecified; sorting by path gives the same row order on each read.
    std::sort(entries.begin(), entries.end());
    for (const auto& e : entries) {
        const json doc = readJson(e);
        if (!doc.is_object()) continue;
        auto h = doc.find("history");
        if (h == doc.end() || !h->is_array()) continue;
        // A single job that is not an object drops its whole file; the find calls below need
        // objects.
        if (!std::all_of(h->begin(), h->end(), [](const json& j) { return j.is_object(); })) continue;
        size_t index = 0;
        for (const auto& job : *h) {
            MigrationRow r;
            // File name plus position, so jobs from different files cannot share an id: the first
            // job of "a.json" is "a.json-0".
            r.id = e.filename().string() + "-" + std::to_string(index++);
            std::string title;
            if (auto p = job.find("params"); p != job.end() && p->is_object())
                if (auto pr = p->find("prompt"); pr != p->end() && pr->is_string()) title = pr->get<std::string>();
            if (title.empty())
                if (auto id = job.find("id"); id != job.end() && id->is_string()) title = id->get<std::string>();
            r.title = title.empty() ? "Imported job" : title;
            r.detail = pretty(job);
            if (auto o = job.find("output_path"); o != job.end() && o->is_string()) r.path = o->get<std::string>();
            rows.push_back(std::move(r));
        }
    }
    return rows;
}

std::vector<MigrationRow> filter(const std::vector<MigrationRow>& rows, const std::string& query) {
    // An empty query keeps all the rows. Otherwise a match in the detail counts too, so the words
    // of a job's or sidecar's JSON can be searched.
    if (query.empty()) return rows;
    std::vector<MigrationRow> out;
    for (const auto& r : rows)
        if (containsFolded(r.title, query) || containsFolded(r.detail, query)) out.push_back(r);
    return out;
}

bool containsFolded(const std::string& text, const std::string& query) {
    return fold(text).find(fold(query)) != std::string::npos;
}

bool naturalLess(const std::string& a, const std::string& b) {
    const std::string x = fold(a), y = fold(b);
    size_t i = 0, j = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < x.size() && j < y.size()) {
        // Digit runs compare as numbers, so "clip2" comes before "clip10": "clip" ties, then "2"
        // is shorter than "10".
        if (digit(x[i]) && digit(y[j])) {
            size_t ie = i, je = j;
            while (ie < x.size() && digit(x[ie])) ++ie;
            while (je < y.size() && digit(y[je])) ++je;
            std::string dx = x.substr(i, ie - i), dy = y.substr(j, je - j);
            // Leading zeros go first, after which the longer run is the larger number and equal
            // lengths compare as text, with no integer to overflow. A run of zeros becomes empty,
            // because npos is capped to the size.
            dx.erase(0, std::min(dx.find_first_not_of('0'), dx.size()));
            dy.erase(0, std::min(dy.find_first_not_of('0'), dy.size()));
            if (dx.size() != dy.size()) return dx.size() < dy.size();
            if (dx != dy) return dx < dy;
            i = ie;
            j = je;
            continue;
        }
        size_t ie = i, je = j;
        while (ie < x.size() && !digit(x[ie])) ++ie;
        while (je < y.size() && !digit(y[je])) ++je;
        // At least one side starts with a non-digit here, so its run is not empty and the loop
        // moves forward even on a tie.
        const int c = g_utf8_collate(x.substr(i, ie - i).c_str(), y.substr(j, je - j).c_str());
        if (c != 0) return c < 0;
        i = ie;
        j = je;
    }
    // One name has run out, and the one with nothing left comes first. If both have, the result is
    // false, as a sort's comparison must give for equals; "a1" and "a01" end this way.
    return (x.size() - i) < (y.size() - j);
}

std::string countText(size_t n) { return std::to_string(n) + " items"; }

}  // namespace PinokioLibrary

}  // namespace ambrelle
