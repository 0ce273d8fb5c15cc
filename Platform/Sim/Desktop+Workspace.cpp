/*
 * Keeps a catalogue of application bundles and answers opens, quit requests and metadata searches
 * from it. Desktop's setters fill the catalogue, the default-application maps and the package
 * types; DesktopModel's methods read them to pick a bundle, reuse or launch a process and queue
 * the outcome in a Batch. Work with a delay goes through later, which hands the model back to a
 * callback that finds its subject again by token or process id. The DesktopModel methods here do
 * not lock the model's mutex themselves, while the Desktop setters and the query objects take it
 * before they touch shared state.
 */
#include <fcntl.h>

#include <algorithm>
#include <array>

#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Sim/DesktopModel.hpp"
#include "Platform/Sim/SimRunningApplication.hpp"

// The bundle catalogue (on disk when made here), workspace opens under an open configuration,
// the ways applications take quit requests, and metadata queries over the catalogue.

namespace platform::sim {

namespace {

constexpr std::string_view kApplicationBundleType = "com.apple.application-bundle";

// The five application folders, in search order, relative to the bundle root.
constexpr std::array<std::string_view, 5> kSearchDirectories = {
    "Applications", "System/Applications", "System/Library/CoreServices", "Applications/Utilities", "Home/Applications"};

// Folds ASCII letters only, whatever the locale; other bytes pass through, so UTF-8 sequences stay
// intact. Map keys are folded with this both when stored and when looked up, so the two sides must
// keep using the same function.
std::string lowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
}

// Only the entries are folded here, so key must already be lowercase: "TXT" as key would match
// nothing, not even an entry "TXT".
bool containsFolded(const std::vector<std::string>& list, const std::string& key) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& entry) { return lowercased(entry) == key; });
}

// The bundle's file name without ".app".
std::string baseName(const std::string& path) {
    std::string name = fs::lastPathComponent(path);
    // The length test leaves a file named just ".app" as it is, instead of reducing it to an empty
    // name. The suffix matches in any case: "Notes.APP" gives "Notes".
    if (name.size() > 4 && lowercased(name.substr(name.size() - 4)) == ".app") name.resize(name.size() - 4);
    return name;
}

// Builds the bytes of Info.json. A field that is not set leaves its key out altogether. All
// extensions share one document type, and all schemes one URL type: extensions "txt" and "md"
// become CFBundleDocumentTypes holding a single object whose CFBundleTypeExtensions lists both.
Bytes infoDictionary(const Desktop::BundleSpec& spec) {
    json::Value info = json::Value::object();
    if (spec.bundleIdentifier) info.set("CFBundleIdentifier", *spec.bundleIdentifier);
    if (spec.name) info.set("CFBundleName", *spec.name);
    if (spec.executable) info.set("CFBundleExecutable", *spec.executable);
    const auto list = [](const std::vector<std::string>& entries) {
        json::Value array = json::Value::array();
        for (const auto& entry : entries) array.append(entry);
        return array;
    };
    if (!spec.documentExtensions.empty()) {
        json::Value type = json::Value::object();
        type.set("CFBundleTypeExtensions", list(spec.documentExtensions));
        info.set("CFBundleDocumentTypes", json::Value::Array{type});
    }
    if (!spec.urlSchemes.empty()) {
        json::Value type = json::Value::object();
        type.set("CFBundleURLSchemes", list(spec.urlSchemes));
        info.set("CFBundleURLTypes", json::Value::Array{type});
    }
    for (const auto& [key, value] : spec.infoKeys) info.set(key, value);
    return bytesOf(json::write(info, json::CoderOptions::plain()));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Catalogue

const DesktopModel::CataloguedBundle* DesktopModel::catalogued(std::string_view path) const {
    // An embedded NUL would end the path early in a C file system call, so such a path is turned
    // away before it is resolved.
    if (path.empty() || path.find('\0') != std::string_view::npos) return nullptr;
    const std::string resolved = fs::resolvingSymlinksInPath(path);
    for (const auto& bundle : bundles) {
        // Both sides are resolved, so a bundle reached through a symbolic link still matches its
        // entry. The pointer returned leads into the catalogue's own storage: use it before
        // bundles changes, since adding an entry may move the others.
        if (fs::resolvingSymlinksInPath(bundle.path) == resolved) return &bundle;
    }
    return nullptr;
}

// Derives a folded key from the file extension or the URL scheme, then tries the configured
// default before the bundles that claim the key. Null means that the URL yields no key or that no
// bundle takes it.
const DesktopModel::CataloguedBundle* DesktopModel::defaultApplication(const Url& url) const {
    std::string key;
    const bool file = url.isFileURL();
    if (file) {
        const std::string name = fs::lastPathComponent(url.path());
        const std::size_t dot = name.rfind('.');
        // Refuses names with no dot, with only a leading dot such as ".profile", or with nothing
        // after the last dot such as "notes.". Otherwise the part after the last dot counts:
        // "archive.tar.GZ" gives "gz".
        if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return nullptr;
        key = lowercased(name.substr(dot + 1));
    } else {
        if (!url.scheme()) return nullptr;
        key = lowercased(*url.scheme());
    }
    const auto& chosen = file ? defaultForExtension : defaultForScheme;
    if (auto set = chosen.find(key); set != chosen.end()) {
        // A default whose path is not in the catalogue does not end the search; it falls through
        // to the bundles' own claims.
        if (const auto* bundle = catalogued(set->second)) return bundle;
    }
    // Catalogue order decides between several claimants: the entry added earliest wins.
    for (const auto& bundle : bundles) {
        if (containsFolded(file ? bundle.spec.documentExtensions : bundle.spec.urlSchemes, key)) return &bundle;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Opens

void DesktopModel::completeOpen(workspace::OpenCompletion completion,
                                std::shared_ptr<workspace::RunningApplication> application, std::exception_ptr error,
                                std::chrono::nanoseconds delay, Batch& batch) {
    // Even without a delay the completion is queued for the main thread, not called here, so it
    // cannot re-enter the model in the middle of an open.
    if (delay <= std::chrono::nanoseconds::zero()) {
        batch.toMain.push_back([completion = std::move(completion), application, error] { completion(application, error); });
        return;
    }
    // The completion waits in pendingOpens and the timer carries only its token, so that whoever
    // takes the entry out of the map first is the one to run it. It is stored before the timer is
    // set, because the callback looks for it there.
    const std::uint64_t token = nextToken++;
    pendingOpens.emplace(token, std::move(completion));
    try {
        later(delay, [token, application, error](DesktopModel& model, Batch& landed) {
            auto pending = model.pendingOpens.extract(token);
            // An empty node means the completion has already been taken, so running it again here
            // is avoided.
            if (pending.empty()) return;
            landed.toMain.push_back([completion = std::move(pending.mapped()), application, error] {
                completion(application, error);
            });
        });
    } catch (...) {
        // Without a thread to time its end the open fails here, to its caller, and only here: the
        // completion is never run, not even by the teardown that fails the opens still waiting.
        pendingOpens.erase(token);
        throw;
    }
}

// Picks a process in three steps: one running from this very bundle, then, if the configuration
// allows, one with the same bundle identifier, and last a new launch. Asking for a new instance
// skips the first two. The outcome reaches the caller through the completion.
void DesktopModel::open(const CataloguedBundle& bundle, const std::vector<Url>& documents,
                        const workspace::OpenConfiguration& configuration, workspace::OpenCompletion completion,
                        Batch& batch) {
    Process* target = nullptr;
    if (!configuration.createsNewApplicationInstance) {
        const std::string resolved = fs::resolvingSymlinksInPath(bundle.path);
        // With several copies running, the first in launchOrder answers. Each id in launchOrder
        // must have an entry in processes, or at throws.
        for (std::uint64_t id : launchOrder) {
            Process& running = processes.at(id);
            if (running.bundlePath && fs::resolvingSymlinksInPath(*running.bundlePath) == resolved) {
                target = &running;
                break;
            }
        }
        // A running copy of the same application installed elsewhere may answer instead.
        if (target == nullptr && configuration.allowsRunningApplicationSubstitution && bundle.spec.bundleIdentifier) {
            for (std::uint64_t id : launchOrder) {
                Process& running = processes.at(id);
                // The bundle's identifier was checked above to be present; otherwise two absent
                // identifiers would compare equal and an unrelated process could answer.
                if (running.bundleIdentifier == bundle.spec.bundleIdentifier) {
                    target = &running;
                    break;
                }
            }
        }
    }
    bool started = false;
    if (target == nullptr) {
        // This is a copy, so the changes below leave the catalogue's template as it was for the
        // next launch.
        Desktop::AppSpec app = bundle.spec.application.value_or(Desktop::AppSpec{});
        // Every launch is a process of its own with windows of its own.
        app.pid.reset();
        for (auto& window : app.windows) window.id.reset();
        app.bundleIdentifier = bundle.spec.bundleIdentifier;
        app.bundlePath = bundle.path;
        // The name comes from the application template, then from the bundle, then from the file
        // name: "/Applications/Notes.app" with neither set is called "Notes".
        if (!app.name) app.name = bundle.spec.name ? bundle.spec.name : std::optional(baseName(bundle.path));
        app.executablePath =
            bundle.spec.executable ? std::optional(fs::join(bundle.path, "Contents/MacOS/" + *bundle.spec.executable))
                                   : std::nullopt;
        target = liveProcess(launch(std::move(app), batch));
        started = true;
    }
    // The documents are recorded for reused and new processes alike, before the outcome is
    // settled, so an open that reports failure leaves its URLs here too.
    for (const auto& document : documents) openedURLs.push_back(document.absoluteString());
    if (configuration.activates) requestActivation(*target, batch);
    // Only a process started by this call can report the failure; one that was already running
    // answers normally. On failure the caller gets launchFailed and no application, yet the
    // launched process stays in the model.
    const bool fails = started && bundle.spec.openFailsAfterStart;
    completeOpen(std::move(completion), fails ? nullptr : target->application,
                 fails ? std::make_exception_ptr(workspace::OpenError(workspace::OpenError::Kind::launchFailed)) : nullptr,
                 bundle.spec.openCompletionDelay, batch);
}

// ---------------------------------------------------------------------------------------------
// Quitting

bool DesktopModel::requestQuit(Process& process, bool force, Batch& batch) {
    if (!process.terminateAnswers) return false;
    // The delayed callback carries the id and not the reference, and looks the process up again
    // when it runs.
    const std::uint64_t unique = process.uniqueID;
    switch (process.quitBehaviour) {
    case Desktop::QuitBehaviour::quits: quit(process, batch); return true;
    case Desktop::QuitBehaviour::refusesTerminate:
        if (force) quit(process, batch);
        return true;
    case Desktop::QuitBehaviour::afterDelay:
        if (force) {
            quit(process, batch);
        } else {
            later(process.quitDelay, [unique](DesktopModel& model, Batch& landed) {
                // The process may have ended by other means during the delay, for example through
                // a forced quit, hence the check of terminated. The lookup uses at, so a process
                // must keep its entry in processes after it ends.
                Process& quitting = model.processes.at(unique);
                if (!quitting.terminated) model.quit(quitting, landed);
            });
        }
        return true;
    case Desktop::QuitBehaviour::saveSheet: {
        if (force) {
            quit(process, batch);
            return true;
        }
        // Unsaved work: the application asks first and stays.
        std::uint32_t window = process.mainWindow != 0 ? process.mainWindow : process.keyWindow;
        // Zero stands for no window. The main window is preferred, then the key window, then the
        // first one the process owns.
        if (window == 0 && !process.windows.empty()) window = process.windows.front();
        // If the choice is itself a sheet, its parent is used. With no main window and key window
        // 9 being a sheet on window 7, the choice becomes 7; sheetsOf(7) then holds 9 and no
        // second sheet opens.
        if (window != 0 && windows.at(window).sheetParent != 0) window = windows.at(window).sheetParent;
        // Repeated quit requests therefore do not stack sheets, and a process without windows
        // stays running with nothing shown.
        if (window != 0 && sheetsOf(window).empty()) {
            Desktop::WindowSpec sheet;
            sheet.name = "saveSheet";
            sheet.chrome = false;
            openSheet(process, windows.at(window), sheet, batch);
        }
        return true;
    }
    case Desktop::QuitBehaviour::ignoresForceTerminate: return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Metadata queries

std::vector<metadata::Result> DesktopModel::queryResults(const metadata::QuerySpec& spec) const {
    std::vector<metadata::Result> results;
    // The catalogue is the local computer's index.
    if (!spec.scopes.empty() && std::find(spec.scopes.begin(), spec.scopes.end(), metadata::kIndexedLocalComputerScope) ==
                                    spec.scopes.end()) {
        // An empty scope list means no restriction; a list that leaves out the local computer
        // finds nothing, not even the leading results below.
        return results;
    }
    // The configured leading results go in before the type and name filters, so a query that
    // matches no bundle can still return them.
    if (metadataQueryBehaviour.leadingNonItem) results.emplace_back(std::nullopt);
    if (metadataQueryBehaviour.leadingItemWithoutPath) {
        results.emplace_back(metadata::Item{{{std::string(metadata::kMDItemDisplayName), Value::string(spec.term)}}});
    }
    const std::string term = text::caseAndDiacriticFolded(spec.term);
    const bool typed = spec.contentTypes.empty() ||
                       std::find(spec.contentTypes.begin(), spec.contentTypes.end(), kApplicationBundleType) !=
                           spec.contentTypes.end();
    if (!typed) return results;
    for (const auto& bundle : bundles) {
        const std::string fsName = fs::lastPathComponent(bundle.path);
        const std::string displayName = bundle.spec.name.value_or(baseName(bundle.path));
        // Either name may match, and the file name keeps its suffix: the term "app" finds
        // "Notes.app" even when its display name is "Notes". A term that folds to nothing is found
        // at position 0 and so matches each bundle.
        if (text::caseAndDiacriticFolded(displayName).find(term) == std::string::npos &&
            text::caseAndDiacriticFolded(fsName).find(term) == std::string::npos) {
            continue;
        }
        results.emplace_back(metadata::Item{{
            {std::string(metadata::kMDItemPath), Value::string(bundle.path)},
            {std::string(metadata::kMDItemDisplayName), Value::string(displayName)},
            {std::string(metadata::kMDItemFSName), Value::string(fsName)},
            {std::string(metadata::kMDItemContentType), Value::string(std::string(kApplicationBundleType))},
        }});
    }
    return results;
}

namespace {

// A handle on one QueryState held in the model under a token. The state lives there so that
// delayed callbacks can reach it without touching this object, which may be gone by then. The weak
// pointer keeps a query from extending the model's life; once the model is gone, the methods
// report nothing running and no results.
class SimMetadataQuery final : public metadata::Query {
public:
    SimMetadataQuery(std::weak_ptr<DesktopModel> model, std::uint64_t token, metadata::QuerySpec spec)
        : model_(std::move(model)), token_(token), spec_(std::move(spec)) {}
    ~SimMetadataQuery() override {
        if (auto model = model_.lock()) {
            std::lock_guard lock(model->mutex);
            // A gathering callback still due after this finds no entry for the token and does
            // nothing.
            model->queries.erase(token_);
        }
    }

    bool start() override {
        // Declared before the lock so that it is released after it: if this is the last reference,
        // the model and its mutex are destroyed only once the mutex is unlocked. The other methods
        // keep the same order.
        auto model = model_.lock();
        if (!model) return false;
        std::lock_guard lock(model->mutex);
        auto& state = model->queries[token_];
        // A query that is still gathering cannot be started again. Once it has ended or been
        // stopped, a new start replaces the earlier results.
        if (model->stopping || model->metadataQueryBehaviour.startFails || state.gathering) return false;
        state.gathering = true;
        // The results are a snapshot taken at the start: bundles added later do not show up, and
        // results() already returns the full list while the query is still gathering.
        state.results = model->queryResults(spec_);
        // When gathering is set not to end, no timer is made, and the query gathers until stop or
        // the desktop's teardown.
        if (model->metadataQueryBehaviour.gatheringEnds) {
            try {
                model->later(model->metadataQueryBehaviour.gatheringDelay, [token = token_](DesktopModel& m, Batch&) {
                    if (auto found = m.queries.find(token); found != m.queries.end()) found->second.gathering = false;
                });
            } catch (...) {
                // Without a thread to end its gathering it would gather for good: it does not
                // start, and gathers nothing.
                state.gathering = false;
                state.results.clear();
                return false;
            }
        }
        return true;
    }

    bool isGathering() const override {
        auto model = model_.lock();
        if (!model) return false;
        std::lock_guard lock(model->mutex);
        // The desktop's teardown ends every query.
        const auto found = model->queries.find(token_);
        return !model->stopping && found != model->queries.end() && found->second.gathering;
    }

    void stop() override {
        auto model = model_.lock();
        if (!model) return;
        std::lock_guard lock(model->mutex);
        // Only the flag is cleared; what was gathered stays readable through results().
        if (auto found = model->queries.find(token_); found != model->queries.end()) found->second.gathering = false;
    }

    std::vector<metadata::Result> results() const override {
        auto model = model_.lock();
        if (!model) return {};
        std::lock_guard lock(model->mutex);
        const auto found = model->queries.find(token_);
        return found == model->queries.end() ? std::vector<metadata::Result>{} : found->second.results;
    }

private:
    std::weak_ptr<DesktopModel> model_;
    std::uint64_t token_;
    metadata::QuerySpec spec_;
};

// Creates the queries and, unlike them, holds the model by a strong reference, so the model lives
// at least as long as this backend.
class SimMetadataQueries final : public metadata::Backend {
public:
    explicit SimMetadataQueries(std::shared_ptr<DesktopModel> model) : model_(std::move(model)) {}
    std::shared_ptr<metadata::Query> makeQuery(metadata::QuerySpec spec) override {
        std::uint64_t token = 0;
        {
            std::lock_guard lock(model_->mutex);
            // Tokens come from the same counter that completeOpen uses, so the number must be
            // drawn under the lock. The empty state is entered now, which lets the query be asked
            // for its state or results before it starts.
            token = model_->nextToken++;
            model_->queries.emplace(token, DesktopModel::QueryState{});
        }
        return std::make_shared<SimMetadataQuery>(model_, token, std::move(spec));
    }

private:
    std::shared_ptr<DesktopModel> model_;
};

} // namespace

std::shared_ptr<metadata::Backend> makeMetadataQueries(std::shared_ptr<DesktopModel> model) {
    return std::make_shared<SimMetadataQueries>(std::move(model));
}

// ---------------------------------------------------------------------------------------------
// Desktop

void Desktop::addBundle(std::string path, BundleSpec bundle) {
    std::lock_guard lock(model_->mutex);
    auto& bundles = model_->bundles;
    // Paths are compared as plain text here. Adding a path again replaces its spec in place, so
    // the bundle keeps its position and with it its rank when several bundles claim the same
    // extension or scheme.
    auto existing = std::find_if(bundles.begin(), bundles.end(), [&](const auto& entry) { return entry.path == path; });
    if (existing != bundles.end()) {
        existing->spec = std::move(bundle);
    } else {
        bundles.push_back({std::move(path), std::move(bundle)});
    }
}

void Desktop::setBundleRoot(std::string root) {
    PLATFORM_PRECONDITION(!root.empty() && root.front() == '/', "the bundle root is an absolute path");
    // The folders are made before the root is stored and outside the lock, so if creating one
    // throws, the previous root remains in force.
    for (const auto directory : kSearchDirectories) fs::createDirectories(fs::join(root, directory), 0755);
    std::lock_guard lock(model_->mutex);
    model_->bundleRoot = std::move(root);
}

std::vector<std::string> Desktop::applicationSearchDirectories() const {
    std::lock_guard lock(model_->mutex);
    std::vector<std::string> directories;
    // Until a bundle root is set there are no search directories, and the list is empty.
    if (!model_->bundleRoot) return directories;
    for (const auto directory : kSearchDirectories) directories.push_back(fs::join(*model_->bundleRoot, directory));
    return directories;
}

// Writes the bundle to disk first and enters it in the catalogue last, so a write that throws
// leaves the catalogue unchanged.
void Desktop::makeBundle(std::string path, BundleSpec bundle) {
    PLATFORM_PRECONDITION(!path.empty() && path.front() == '/', "a bundle is made at an absolute path");
    // The name is used as a single entry inside MacOS, so a separator, "." or ".." would point
    // somewhere other than a file in that folder.
    PLATFORM_PRECONDITION(!bundle.executable || (!bundle.executable->empty() && bundle.executable->find('/') == std::string::npos &&
                                                 *bundle.executable != "." && *bundle.executable != ".."),
                          "an executable is one file name");
    // The files below are created relative to this descriptor, so path is not walked again for
    // each one.
    const fs::UniqueFd contents = fs::createDirectories(fs::join(path, "Contents"), 0755);
    fs::writeFileAtomicallyAt(contents.get(), "Info.json", infoDictionary(bundle), 0644);
    if (bundle.executable) {
        const fs::UniqueFd macOS = fs::createDirectoryAt(contents.get(), "MacOS", 0755);
        // The file holds just the configured prefix bytes; mode 0755 sets the execute bits,
        // whereas Info.json gets 0644.
        fs::writeFileAtomicallyAt(macOS.get(), *bundle.executable, bytesOf(bundle.executablePrefix), 0755);
    }
    addBundle(std::move(path), std::move(bundle));
}

void Desktop::setDefaultApplicationForExtension(std::string extension, std::string bundlePath) {
    std::lock_guard lock(model_->mutex);
    // The extension is given without its dot: defaultApplication looks up the part after the dot,
    // so ".txt" would not be found. The bundle path is not checked here but at lookup, so a
    // default may be set before its bundle is added.
    model_->defaultForExtension[lowercased(extension)] = std::move(bundlePath);
}

void Desktop::setDefaultApplicationForScheme(std::string scheme, std::string bundlePath) {
    std::lock_guard lock(model_->mutex);
    model_->defaultForScheme[lowercased(scheme)] = std::move(bundlePath);
}

void Desktop::registerPackageType(std::string extension) {
    std::lock_guard lock(model_->mutex);
    model_->packageTypes.insert(lowercased(extension));
}

// True for an existing directory whose extension is registered, in any case. The name is judged by
// the same dot rules as in defaultApplication, and before the disk is touched, so most ordinary
// paths cost no file system call.
bool DesktopModel::isFilePackage(const std::string& path) const {
    if (path.find('\0') != std::string::npos) return false;
    const std::string name = fs::lastPathComponent(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size() ||
        !packageTypes.contains(lowercased(name.substr(dot + 1))))
        return false;
    try {
        return fs::statusAt(AT_FDCWD, path).type == fs::FileType::directory;
    } catch (...) {
        // A path that is missing or cannot be examined counts as no package, so callers get an
        // answer and not an exception.
        return false;
    }
}

void Desktop::setMetadataQueryBehaviour(MetadataQueryBehaviour behaviour) {
    std::lock_guard lock(model_->mutex);
    // Queries read this when they start, so one already gathering keeps the results and the delay
    // it began with.
    model_->metadataQueryBehaviour = behaviour;
}

} // namespace platform::sim
