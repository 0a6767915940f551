/*
 * Points symlinks that broke when the model store moved to a drive at the matching files in its
 * new place. repairMovedLinks() collects dangling links from the store and the home folder's
 * cache, derives candidate files from each old target or blob name, and rewrites a link when
 * exactly one candidate has a fitting size. Links that stay broken are tried again in later
 * passes, because a candidate may itself lead through a link that was repaired meanwhile. The
 * outcome goes into the returned report and into a log in the home folder.
 */
#include "setup/ModelLinks.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <ctime>
#include <set>

#include <nlohmann/json.hpp>

#include "app/Fmt.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Crypto.hpp"
#include "platform/Env.hpp"
#include "platform/Volumes.hpp"
#include "setup/ModelSizes.hpp"

namespace ambrelle::ModelStore {

namespace {

using json = nlohmann::json;

// rel names the link in the report, the reasons and the size lookups. For links from the home
// cache it starts with "HF_HOME/hub/" and inMovedTree is false.
struct BrokenLink {
    fs::path url;
    std::string rel;
    bool inMovedTree = false;
    std::string rawTarget;
};

// url is the file with all links resolved, not the path that was tried; strategy tells the report
// how it was found.
struct Candidate {
    fs::path url;
    std::int64_t size = 0;
    std::string strategy;
};

// stat follows links, so a symlink whose target is gone or out of reach gives false.
bool targetExists(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

bool dangling(const fs::path& p) { return isLink(p) && !targetExists(p); }

// Prefix tests need the closing slash: "/a/models" would also match "/a/models2/x", "/a/models/"
// does not.
std::string withSlash(std::string s) {
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

std::string joinComps(const std::vector<std::string>& c, size_t from) {
    std::string out;
    for (size_t i = from; i < c.size(); ++i) out += (out.empty() ? "" : "/") + c[i];
    return out;
}

// Follows links to the end and accepts a regular file only. The resolved path is what lets
// repairMovedLinks() see that two routes lead to one file.
std::optional<std::pair<fs::path, std::int64_t>> regularTarget(const fs::path& url) {
    if (!targetExists(url)) return std::nullopt;
    std::error_code ec;
    fs::path r = fs::canonical(url, ec);
    if (ec) return std::nullopt;
    r = fs::path(standardized(r));
    struct stat st {};
    if (::lstat(r.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return std::make_pair(r, static_cast<std::int64_t>(st.st_size));
}

// Drops the revision folder, so one entry serves a file in whichever snapshot it sits:
// "hub/models--a--b/snapshots/123/unet/x.bin" gives "models--a--b/unet/x.bin". The first
// "snapshots" decides; without a "models--" folder before it or a file below the revision there is
// no repo path.
std::optional<std::string> repoPathOf(const std::string& rel) {
    auto c = components(rel);
    for (size_t k = 0; k < c.size(); ++k) {
        if (c[k] != "snapshots") continue;
        if (k >= 1 && k + 2 < c.size() && startsWith(c[k - 1], "models--")) return c[k - 1] + "/" + joinComps(c, k + 2);
        return std::nullopt;
    }
    return std::nullopt;
}

bool isHexName(const std::string& s) {
    if (s.size() != 40 && s.size() != 64) return false;
    for (char ch : s)
        if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
    return true;
}

std::optional<std::string> blobNameOf(const std::string& rawTarget, const std::string& rel) {
    auto t = components(rawTarget);
    // A target such as "../../blobs/abc" names its blob directly, here "abc".
    if (t.size() >= 2 && t[t.size() - 2] == "blobs" && t.back() != "." && t.back() != "..") return t.back();
    auto r = components(rel);
    bool inSnapshots = std::find(r.begin(), r.end(), "snapshots") != r.end();
    // Without a blobs folder in the target, the last part counts only if the link lies under
    // snapshots and the part looks like a hash, so an ordinary file name is not searched for among
    // the blobs.
    if (inSnapshots && !t.empty() && isHexName(t.back())) return t.back();
    return std::nullopt;
}

std::string uuidUpper() {
    auto b = platform::Crypto::randomBytes(16);
    // Sets the version 4 and variant bits of a random UUID and keeps the other bits: 0xff becomes
    // 0x4f here and 0xbf in the next line.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
    std::string hex = platform::Crypto::toHex(b.data(), b.size());
    for (auto& ch : hex) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

}  // namespace

std::optional<std::string> suffixAfterLastMarker(const std::string& path, const std::string& marker) {
    auto at = path.rfind(marker);
    // The last marker wins: "/x/models/a/models/b.bin" with "/models/" gives "b.bin".
    if (at == std::string::npos) return std::nullopt;
    std::string rest = path.substr(at + marker.size());
    // A remainder that is empty, names the folder itself or climbs out of it would not name a file
    // below the new root.
    if (rest.empty() || rest == "." || rest == ".." || startsWith(rest, "../")) return std::nullopt;
    return rest;
}

bool replaceBrokenSymlink(const fs::path& at, const std::string& destination) {
    // A regular file, a folder or a link that still works is never replaced.
    if (!isLink(at) || targetExists(at)) return false;
    // In the same folder, so the rename stays on one file system and a relative destination means
    // the same for both names. The random part keeps it clear of leftovers.
    const fs::path temp = at.parent_path() / ("." + at.filename().string() + ".ambrelle-repair-" + uuidUpper());
    if (::symlink(destination.c_str(), temp.c_str()) != 0) return false;
    // rename swaps the link in one step, so the name is at no time absent; on failure the old link
    // is still there.
    if (::rename(temp.c_str(), at.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return isLink(at) && targetExists(at);
}

void appendRepairLog(const std::string& text, const fs::path& home) {
    std::error_code ec;
    fs::create_directories(home / "logs", ec);
    const fs::path file = home / "logs" / "model-links.log";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // The log is a by-product: if it cannot be opened, the repairs stand without it.
    if (fd < 0) return;
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    ::close(fd);
}

LinkRepairReport repairMovedLinks(const fs::path& home, const std::optional<fs::path>& code,
                                  const std::map<std::string, std::int64_t>& declaredSizes) {
    // Returned when there is no record of a move or the store is not on a drive, which callers can
    // tell apart from a scan that found nothing broken.
    LinkRepairReport skippedReport;
    skippedReport.skipped = true;
    try {
        std::error_code ec;
        if (!fs::exists(record(home), ec)) return skippedReport;
        const Location loc = location(home);
        if (loc.kind != Location::Kind::drive) return skippedReport;

        // Roots.
        const std::string movedRootText = canonicalPath(loc.url);
        // The resolved form is needed because candidates are compared with this root after their
        // own links have been resolved.
        const fs::path movedRoot(movedRootText);
        const std::string movedPrefix = withSlash(movedRootText);
        std::vector<fs::path> oldRoots;
        std::set<std::string> seen;
        // Collects the places the store may have had, in order and without repeats: the recorded
        // previous path, then the two paths under the home folder.
        auto addOldRoot = [&](const fs::path& p) {
            const std::string s = standardized(p);
            if (seen.insert(s).second) oldRoots.emplace_back(s);
        };
        {
            std::string text;
            if (platform::readFile(record(home), text)) {
                // Parsed without exceptions: a damaged record yields no object, and the other two
                // roots still serve.
                json j = json::parse(text, nullptr, false);
                if (j.is_object() && j.contains("previous_path") && j["previous_path"].is_string() &&
                    !j["previous_path"].get<std::string>().empty())
                    addOldRoot(j["previous_path"].get<std::string>());
            }
        }
        addOldRoot(link(home));
        addOldRoot(fs::path(canonicalPath(home)) / "models");
        // Old targets may have been written with either spelling of the home folder, so both are
        // kept.
        std::set<std::string> homePrefixes;
        homePrefixes.insert(withSlash(standardized(home)));
        homePrefixes.insert(withSlash(canonicalPath(home)));

        // Scan the store.
        const auto list = entriesWithoutSizes(movedRoot);
        // From blob name to every file of that name directly inside a blobs folder. Several repos
        // may hold the same name, hence the list.
        std::map<std::string, std::vector<fs::path>> blobIndex;
        std::vector<BrokenLink> work;
        for (const auto& e : list) {
            if (e.kind == Kind::file) {
                auto c = components(e.rel);
                if (c.size() >= 2 && c[c.size() - 2] == "blobs") blobIndex[c.back()].push_back(movedRoot / e.rel);
            } else if (e.kind == Kind::link) {
                const fs::path u = movedRoot / e.rel;
                if (dangling(u)) work.push_back({u, e.rel, true, e.linkTo.value_or("")});
            }
        }

        // Scan the home folder's cache.
        const fs::path hub = home / "cache" / "HF_HOME" / "hub";
        if (fs::is_directory(hub, ec)) {
            const std::string hubR = canonicalPath(hub);
            // A hub that leads out of the home folder (into Pinokio, say) is not ours to rewrite.
            const bool inHome = startsWith(hubR, withSlash(canonicalPath(home)));
            // A hub that resolves into the moved store was covered by the scan above; taking it
            // again would list its links twice.
            if (inHome && hubR != movedRootText && !startsWith(hubR, movedPrefix)) {
                for (const auto& e : entriesWithoutSizes(fs::path(hubR))) {
                    if (e.kind != Kind::link) continue;
                    auto c = components(e.rel);
                    if (std::find(c.begin(), c.end(), "snapshots") == c.end()) continue;
                    const fs::path u = fs::path(hubR) / e.rel;
                    if (dangling(u)) work.push_back({u, "HF_HOME/hub/" + e.rel, false, e.linkTo.value_or("")});
                }
            }
        }

        LinkRepairReport report;
        // Leaves before the size table is loaded, so a store without broken links costs just the
        // scan.
        if (work.empty()) return report;

        const SizeTable table = loadSizeTable(movedRoot, list, home, code, declaredSizes);
        // Folders outside the store that a relative link may lead to. A target elsewhere is not
        // accepted as external.
        std::set<std::string> external(homePrefixes.begin(), homePrefixes.end());
        const std::string account = standardized(platform::Env::home());
        for (const char* sub : {"pinokio", ".cache/huggingface"}) {
            const fs::path p = fs::path(account) / sub;
            external.insert(withSlash(standardized(p)));
            external.insert(withSlash(canonicalPath(p)));
        }
        if (auto hf = platform::Env::nonEmpty("HF_HOME")) external.insert(withSlash(canonicalPath(*hf)));
        const auto volumeRoots = platform::Volumes::roots();
        for (const auto& r : oldRoots) {
            const std::string parent = canonicalPath(r.parent_path());
            // The root, the account folder and, below, a volume's root are too wide to allow: an
            // old store at "/data/x/models" adds "/data/x/", one at "/models" adds nothing.
            if (parent == "/" || parent == account) continue;
            if (std::find(volumeRoots.begin(), volumeRoots.end(), parent) != volumeRoots.end()) continue;
            external.insert(withSlash(parent));
        }
        std::map<std::string, std::string> reasons;
        std::string logText;
        const std::string stamp = Fmt::isoNowUTC();

        // Cleared at the start of each pass, so after the loop it holds what the last pass could
        // not repair.
        std::vector<BrokenLink> retry;
        for (int pass = 0; pass < 3; ++pass) {
            retry.clear();
            int repairedThisPass = 0;
            for (const auto& b : work) {
                // Repairing one link can revive another that leads through it; such a link needs
                // no change and appears in neither list of the report.
                if (!dangling(b.url)) continue;
                if (b.rawTarget.empty()) {
                    reasons[b.rel] = "unreadable";
                    retry.push_back(b);
                    continue;
                }
                // Keyed by the resolved path, so one file reached from two old roots is one
                // candidate and not an ambiguity. The strategy that found it first is kept.
                std::map<std::string, Candidate> cands;
                auto insert = [&](const fs::path& u, std::int64_t sz, const std::string& strategy) {
                    cands.emplace(u.string(), Candidate{u, sz, strategy});
                };
                auto addDirect = [&](const fs::path& u, const std::string& strategy) {
                    if (auto t = regularTarget(u)) insert(t->first, t->second, strategy);
                };
                const auto repoPath = repoPathOf(b.rel);
                const auto blob = blobNameOf(b.rawTarget, b.rel);

                if (b.rawTarget[0] == '/') {
                    const std::string old = standardized(b.rawTarget);
                    bool matched = false;
                    for (const auto& r : oldRoots) {
                        const std::string prefix = withSlash(r.string());
                        // Carries the part below the old root over to the new one: with the root
                        // "/old/models", "/old/models/a/b.bin" is looked up as "a/b.bin" in the
                        // store. A target equal to the root has no such part.
                        if (startsWith(old, prefix) && old.size() > prefix.size()) {
                            addDirect(movedRoot / old.substr(prefix.size()), "old_root");
                            matched = true;
                        }
                    }
                    if (!matched) {
                        for (const auto& hp : homePrefixes) {
                            // Covers targets inside a renamed copy of the folder. The rest of that
                            // folder's name is skipped up to the next slash, so
                            // "models.moved-1/a/b.bin" gives "a/b.bin".
                            const std::string p = hp + "models.moved-";
                            if (!startsWith(old, p)) continue;
                            const std::string rest = old.substr(p.size());
                            auto slash = rest.find('/');
                            if (slash != std::string::npos && slash + 1 < rest.size()) {
                                addDirect(movedRoot / rest.substr(slash + 1), "old_root");
                                matched = true;
                            }
                        }
                    }
                    if (!matched) {
                        // For roots not known here, a guess from familiar folder names. The first
                        // marker that fits ends the search, even if no file is found behind it.
                        for (const char* marker : {"/Ambrelle Models/", "/mlx_models/", "/models/"}) {
                            if (auto v = suffixAfterLastMarker(old, marker)) {
                                addDirect(movedRoot / *v, "old_root");
                                break;
                            }
                        }
                    }
                } else if (b.inMovedTree) {
                    // A relative target that climbs out of the store depended on where the store
                    // stood, so it is worked out from the link's old place. For the link
                    // "x/y/l.bin" with target "../z.bin" and the old root "/old" that is
                    // "/old/x/z.bin", looked up in the store as "x/z.bin". Relative links from the
                    // home cache skip this and rely on the blob search.
                    const fs::path relParent = fs::path(b.rel).parent_path();
                    for (const auto& r : oldRoots) {
                        const std::string prefix = withSlash(r.string());
                        const std::string c = standardized(r / relParent / b.rawTarget);
                        if (startsWith(c, prefix) && c.size() > prefix.size()) {
                            if (auto t = regularTarget(movedRoot / c.substr(prefix.size())))
                                insert(t->first, t->second, "old_root");
                        } else if (c == movedRootText || startsWith(c, movedPrefix)) {
                            if (auto t = regularTarget(fs::path(c))) insert(t->first, t->second, "old_root");
                        } else {
                            // Tested in resolved form, so a path that merely passes through an
                            // allowed folder and ends elsewhere does not count.
                            const std::string resolved = withSlash(canonicalPath(fs::path(c)));
                            for (const auto& ep : external) {
                                if (startsWith(resolved, ep)) {
                                    addDirect(fs::path(c), "external");
                                    break;
                                }
                            }
                        }
                    }
                }
                // Searched when the path gave no file; any file found by path, even one of the
                // wrong size, rules this search out.
                if (cands.empty() && blob) {
                    auto it = blobIndex.find(*blob);
                    if (it != blobIndex.end())
                        for (const auto& u : it->second)
                            if (auto t = regularTarget(u)) insert(t->first, t->second, "hf_blob");
                }

                // Choose by size.
                std::optional<std::int64_t> exact;
                // The closest knowledge wins: the link's own path, then its repo path, then its
                // blob name.
                if (auto f = table.exactByRel.find(b.rel); f != table.exactByRel.end()) exact = f->second;
                if (!exact && repoPath)
                    if (auto f = table.exactByRepoPath.find(*repoPath); f != table.exactByRepoPath.end()) exact = f->second;
                if (!exact && blob)
                    if (auto f = table.exactByBlob.find(*blob); f != table.exactByBlob.end()) exact = f->second;
                // With no size known, one byte is enough, which still turns away empty files.
                std::int64_t min = 1;
                if (!exact) {
                    if (auto f = table.minByRel.find(b.rel); f != table.minByRel.end()) min = f->second;
                    else if (repoPath) {
                        if (auto g = table.minByRepoPath.find(*repoPath); g != table.minByRepoPath.end()) min = g->second;
                    }
                }
                // With an exact size of 500, candidates of 500 and 480 bytes leave one. With no
                // size known both pass, and the link is left alone as ambiguous rather than
                // guessed.
                std::vector<const Candidate*> ok;
                for (const auto& [k, c] : cands)
                    if (exact ? c.size == *exact : c.size >= min) ok.push_back(&c);
                if (cands.empty() || ok.size() != 1) {
                    reasons[b.rel] = cands.empty() ? "missing" : ok.empty() ? "size_mismatch" : "ambiguous";
                    retry.push_back(b);
                    continue;
                }
                const Candidate& chosen = *ok.front();
                const std::string targetText = chosen.url.string();
                std::string newText;
                // Inside the store the link is written relative to its own folder, so it keeps
                // working if the drive is mounted elsewhere. Links from the home cache and
                // external targets get the full path.
                if (b.inMovedTree && (targetText == movedRootText || startsWith(targetText, movedPrefix))) {
                    auto from = components(b.rel);
                    from.pop_back();
                    newText = relativePath(from, targetText == movedRootText
                                                     ? std::vector<std::string>{}
                                                     : components(targetText.substr(movedPrefix.size())));
                } else {
                    newText = targetText;
                }
                if (replaceBrokenSymlink(b.url, newText)) {
                    report.repaired.push_back({b.rel, b.rawTarget, newText, chosen.size, chosen.strategy});
                    logText += "[" + stamp + "] repaired " + b.rel + ": " + b.rawTarget + " -> " + newText + " (" +
                               std::to_string(chosen.size) + " bytes, " + chosen.strategy + ")\n";
                    ++repairedThisPass;
                } else {
                    reasons[b.rel] = "write_failed";
                    retry.push_back(b);
                }
            }
            // A pass that repaired nothing has changed nothing the next one could build on.
            if (repairedThisPass == 0 || retry.empty()) break;
            work = retry;
        }
        // Goes by retry and not by reasons, which may still name links that a later pass repaired.
        for (const auto& b : retry) {
            auto r = reasons.find(b.rel);
            const std::string reason = r == reasons.end() ? "missing" : r->second;
            report.unrepaired.push_back({b.rel, b.rawTarget, reason});
            logText += "[" + stamp + "] unrepaired " + b.rel + ": " + b.rawTarget + " (" + reason + ")\n";
        }
        if (!logText.empty()) appendRepairLog(logText, home);
        return report;
    } catch (...) {
        LinkRepairReport empty;
        return empty;
    }
}

}  // namespace ambrelle::ModelStore
