#include "pack/packer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>

#include "archive/block_format.h"
#include "base/crc32.h"
#include "pack/archive_writer.h"
#include "pack/block_sink.h"
#include "pack/compressor.h"
#include "pack/pack_file.h"
#include "pack/pack_threads.h"
#include "pack/ppm_choice.h"
#include "pack/scheduler.h"
#include "pack/solid_order.h"
#include "pack/spool.h"
#include "pack/volume_writer.h"
#include "support/charset.h"

namespace zup {

namespace {

// Input held in memory, for the loader interface.
class MemoryInput : public PackInput {
public:
    explicit MemoryInput(std::vector<uint8_t>&& data) : data_(std::move(data)) {}
    bool read(uint8_t* buffer, size_t size, size_t& got) override {
        got = std::min(size, data_.size() - at_);
        if (got > 0) std::memcpy(buffer, data_.data() + at_, got);
        at_ += got;
        return true;
    }

private:
    std::vector<uint8_t> data_;
    size_t at_ = 0;
};

class MemoryOutput : public PackOutput {
public:
    explicit MemoryOutput(std::vector<std::vector<uint8_t>>& volumes) : volumes_(volumes) {}
    bool begin_volume(size_t) override {
        volumes_.emplace_back();
        return true;
    }
    bool write(const uint8_t* data, size_t size) override {
        volumes_.back().insert(volumes_.back().end(), data, data + size);
        return true;
    }
    bool end_volume() override { return true; }

private:
    std::vector<std::vector<uint8_t>>& volumes_;
};

// Why the options cannot be packed with; empty when they can.
std::string option_problem(const PackOptions& options) {
    if (options.level < 0 || options.level > 5) return "compression level must be 0 to 5";
    if (options.volume_size != 0 && options.volume_size < kMinVolumeSize)
        return "volumes must hold at least " + std::to_string(kMinVolumeSize) + " bytes";
    if (options.encrypt_headers && !options.has_password()) return "enciphered headers need a password";
    const PpmMatchOptions ppm = ppm_options_for(options);
    if (options.ppm != PpmMode::kOff && !valid_ppm_options(ppm.order, ppm.memory_mib))
        return "PPM order must be 2-16 or 19, 22 .. 64, memory 1-256 MiB";
    return std::string();
}

// The script as the stubs read it: plain ASCII and a text that is no UTF-8 (a script saved in
// the ANSI code page, which the Windows stubs read in it) as stored bytes, other UTF-8 as the
// format's UTF-16 comment.
ArchiveEntry comment_entry(const std::string& utf8) {
    ArchiveEntry e;
    e.name = "CMT";
    e.file_attr = 0;
    e.method = kMethodStored;
    bool ascii = true;
    for (char c : utf8)
        if (static_cast<uint8_t>(c) >= 0x80) ascii = false;
    if (ascii || !is_valid_utf8(utf8)) {
        e.data.assign(utf8.begin(), utf8.end());
    } else {
        const std::u16string wide = utf8_to_wide(utf8, utf8.size() + 2);
        for (char16_t u : wide) {
            e.data.push_back(uint8_t(u));
            e.data.push_back(uint8_t(u >> 8));
        }
        e.file_attr = kCommentUnicode;
    }
    e.unp_size = e.data.size();
    return e;
}

// What one worker packs at a time: one file, or the files of one solid chain (which must go
// through one compressor in order).
struct Unit {
    std::vector<size_t> files;  // item indices, in archive order
    bool ppm = false;           // solid chains: the chain's method
};

// How the archive is laid out before anything is packed.
struct PackPlan {
    std::vector<size_t> order;   // item indices in archive order
    std::vector<bool> text;      // by item: packed with PPM (only told for solid --ppm=auto and --ppm=budget)
    std::vector<Unit> units;
    std::vector<size_t> unit_of; // by item
    uint64_t input_bytes = 0;    // of the files, as found when the inputs were collected
    uint64_t ppm_bytes = 0;      // of the text --ppm=budget chose
    std::vector<FileSalt> salts; // by item
};

// What the order of a solid archive is made from, by item: read once for all three.
struct Survey {
    std::vector<ContentSketch> sketches;
    std::vector<const ContentSketch*> sketch_of;         // null: none (short, unread, unreadable)
    std::vector<std::optional<uint32_t>> crc_of;         // files that may have copies
};

// Files shorter than this are neither sketched nor looked at for copies: moving them gains too
// little to read them twice.
constexpr uint64_t kMinMoved = 256;

// Reads each file once before anything is packed. Its start tells text (under --ppm=auto in a
// solid archive: text goes first, so that each model runs one chain; under --ppm=budget, which
// then keeps the part of it that pays). In a solid archive the whole gives its sketch and, for a
// size two files share, its CRC. A file that cannot be read keeps its place (packing it reports
// the fault), except where its kind must be told.
bool survey_files(const std::vector<PackItem>& items, const PackOptions& options, const PackOpener& open,
                  PackPlan& plan, Survey& survey, std::string& error) {
    plan.text.assign(items.size(), false);
    survey.sketch_of.assign(items.size(), nullptr);
    survey.crc_of.assign(items.size(), std::nullopt);
    const bool budget = options.ppm == PpmMode::kBudget;
    const bool need_text = options.level != 0 && ((options.solid && options.ppm == PpmMode::kAuto) || budget);
    const bool ordered = options.solid && options.level != 0;
    if (!need_text && !ordered) return true;
    std::unordered_map<uint64_t, uint32_t> files_of_size;
    size_t to_sketch = 0;
    for (const PackItem& item : items) {
        if (item.directory || !ordered) continue;
        if (item.size >= kMinMoved) files_of_size[item.size]++;
        if (item.size == 0 || item.size >= kMinMoved) ++to_sketch;
    }
    survey.sketches.reserve(to_sketch);  // the pointers into it must stay put
    std::vector<uint8_t> buffer(size_t(1) << 20);
    for (size_t i = 0; i < items.size(); ++i) {
        const PackItem& item = items[i];
        if (item.directory) continue;
        const bool need_crc = ordered && item.size >= kMinMoved && files_of_size[item.size] >= 2;
        const bool need_sketch =
            ordered && (item.size == 0 || item.size >= kMinMoved) && survey.sketches.size() < to_sketch;
        if (!need_text && !need_crc && !need_sketch) continue;
        errno = 0;
        std::unique_ptr<PackInput> input = open(item);
        size_t size = 0;
        const bool first_read = input && read_piece(*input, buffer, size);
        if (!first_read && need_text) {
            error = io_failure("cannot read " + item.source);
            return false;
        }
        if (!first_read) continue;
        if (need_text) plan.text[i] = looks_like_text(buffer.data(), std::min(size, size_t(1) << 16));
        if (!need_crc && !need_sketch) continue;
        ContentSketcher sketcher;
        uint32_t crc = 0xFFFFFFFFu;
        uint64_t total = 0;
        bool ok = true;
        while (size > 0) {
            if (need_sketch) sketcher.add(buffer.data(), size);
            if (need_crc) crc = crc32_update(crc, buffer.data(), size);
            total += size;
            if (size < buffer.size()) break;
            if (!read_piece(*input, buffer, size)) ok = false;
            if (!ok) break;
        }
        if (!ok) continue;
        if (need_crc && total == item.size) survey.crc_of[i] = crc;
        if (need_sketch && total >= kMinMoved) {
            survey.sketches.push_back(sketcher.sketch());
            survey.sketch_of[i] = &survey.sketches.back();
        }
    }
    return !budget || choose_ppm_files(items, options, open, plan.text, plan.ppm_bytes, error);
}

// A solid stream sees 4 MiB back: files of one kind packed side by side find their matches in
// each other. Folders come first (they carry no data, and a folder is then made before anything
// is put in it), then the files by kind: text first when PPM is automatic, then by extension,
// then by the whole name, so that a folder's files of one kind stay together. (By their own
// name before the folder, which puts the licences of all packages side by side, was 0.3% larger
// on the tree corpus: the headers of one folder resemble each other more.)
void sort_solid(const std::vector<PackItem>& items, PackPlan& plan) {
    std::vector<std::string> extension(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string& name = items[i].name;
        const size_t slash = name.rfind('\\');
        const size_t leaf = slash == std::string::npos ? 0 : slash + 1;
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > leaf) extension[i] = name.substr(dot + 1);
        for (char& c : extension[i])
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    const std::vector<bool>& text = plan.text;
    std::stable_sort(plan.order.begin(), plan.order.end(), [&](size_t a, size_t b) {
        if (items[a].directory != items[b].directory) return items[a].directory;
        if (items[a].directory) return false;
        if (text[a] != text[b]) return bool(text[a]);
        const int by_extension = extension[a].compare(extension[b]);
        if (by_extension != 0) return by_extension < 0;
        return items[a].name < items[b].name;
    });
}

// Then each file is followed by the one most like it in content, across kinds and folders
// (a library's archive beside its shared object, one package's copy of a header beside
// another's): the tree corpus at -m5 --solid 2.4% smaller (lib/ 5.9%). The kind order stays
// where nothing is alike, and text stays before the rest under --ppm=auto.
void chain_alike(const std::vector<PackItem>& items, const Survey& survey, PackPlan& plan) {
    for (size_t from = 0; from < plan.order.size();) {
        const size_t first = plan.order[from];
        size_t to = from + 1;
        while (to < plan.order.size() && items[plan.order[to]].directory == items[first].directory &&
               plan.text[plan.order[to]] == plan.text[first])
            ++to;
        if (!items[first].directory) {
            const std::vector<size_t> run(plan.order.begin() + ptrdiff_t(from), plan.order.begin() + ptrdiff_t(to));
            std::vector<const ContentSketch*> sketches(run.size());
            for (size_t k = 0; k < run.size(); ++k) sketches[k] = survey.sketch_of[run[k]];
            const std::vector<size_t> chained = chain_by_likeness(run, sketches);
            std::copy(chained.begin(), chained.end(), plan.order.begin() + ptrdiff_t(from));
        }
        from = to;
    }
}

// Files of one content side by side in a solid order: each one's copies move up to follow it.
// A copy costs a few bytes while its twin is in the 4 MiB window and its whole size once other
// files have pushed the twin out (the tree corpus holds 14.6 MB of copies, 0.55 MB of them
// further than that from their twin in the order by kind and name). The chain by likeness puts
// most of them there already; this places those with more twins than it keeps neighbours.
void keep_copies_together(std::vector<size_t>& order, const std::vector<PackItem>& items, const Survey& survey) {
    std::map<std::pair<uint64_t, uint32_t>, std::vector<size_t>> copies;  // (size, CRC): in order
    for (size_t i : order)
        if (survey.crc_of[i]) copies[{items[i].size, *survey.crc_of[i]}].push_back(i);
    std::unordered_map<size_t, const std::vector<size_t>*> group_of;
    for (const auto& [key, group] : copies)
        if (group.size() > 1)
            for (size_t i : group) group_of[i] = &group;
    if (group_of.empty()) return;
    std::vector<size_t> out;
    out.reserve(order.size());
    std::vector<bool> placed(items.size(), false);
    for (size_t i : order) {
        if (placed[i]) continue;
        out.push_back(i);
        placed[i] = true;
        const auto g = group_of.find(i);
        if (g == group_of.end()) continue;
        for (size_t j : *g->second) {
            if (placed[j]) continue;
            out.push_back(j);
            placed[j] = true;
        }
    }
    order.swap(out);
}

// The archive order: as given, or in a solid archive by kind, likeness and copies. The sketches
// go before packing starts.
bool plan_order(const std::vector<PackItem>& items, const PackOptions& options, const PackOpener& open,
                PackPlan& plan, std::string& error) {
    Survey survey;
    if (!survey_files(items, options, open, plan, survey, error)) return false;
    plan.order.resize(items.size());
    for (size_t i = 0; i < items.size(); ++i) plan.order[i] = i;
    if (options.solid && options.level != 0) {
        sort_solid(items, plan);
        chain_alike(items, survey, plan);
        keep_copies_together(plan.order, items, survey);
    }
    return true;
}

// Units: each file alone, or in a solid archive the runs of files one compressor packs as one
// stream. Only a change of method starts a new stream there: splitting a stream would cost its
// ratio, and where it is split must not depend on the number of threads.
void make_units(const std::vector<PackItem>& items, const PackOptions& options, PackPlan& plan) {
    plan.unit_of.assign(items.size(), 0);
    for (size_t index : plan.order) {
        if (items[index].directory) continue;
        plan.input_bytes += items[index].size;
        const bool use_ppm = options.ppm == PpmMode::kOn ||
                             ((options.ppm == PpmMode::kAuto || options.ppm == PpmMode::kBudget) && plan.text[index]);
        if (!options.solid || options.level == 0 || plan.units.empty() || plan.units.back().ppm != use_ppm) {
            plan.units.emplace_back();
            plan.units.back().ppm = use_ppm;
        }
        plan.units.back().files.push_back(index);
        plan.unit_of[index] = plan.units.size() - 1;
    }
}

// One salt per file, drawn in archive order (after the headers' salt), so that the archive
// does not depend on which thread packs what.
void draw_salts(const std::vector<PackItem>& items, const PackOptions& options, const PackRandom& random,
                PackPlan& plan) {
    plan.salts.assign(items.size(), FileSalt());
    if (!options.has_password()) return;
    for (size_t index : plan.order) {
        if (items[index].directory) continue;
        std::array<uint8_t, kFileSaltSize> salt{};
        random(salt.data(), salt.size());
        plan.salts[index] = salt;
    }
}

// Where the writer gets each packed file: with one thread it packs the file itself when it
// comes to it; with more, worker threads pack the units side by side and the scheduler hands
// their files over in order.
class PackedFiles {
public:
    PackedFiles(const std::vector<PackItem>& items, const PackOptions& options, const PackOpener& open,
                const PackPlan& plan)
        : items_(items), options_(options), open_(open), plan_(plan), own_(options), own_unit_(plan.units.size()) {
        const size_t threads =
            std::max<size_t>(1, std::min<size_t>(size_t(pack_thread_count(options)), plan.units.size()));
#if ZUP_PACK_THREADS
        if (threads > 1) {
            scheduler_ = std::make_unique<Scheduler>(plan.units.size(), 2 * threads);
            for (size_t t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
        }
#else
        (void)threads;
#endif
    }

    ~PackedFiles() {
#if ZUP_PACK_THREADS
        if (scheduler_) scheduler_->stop();
        for (std::thread& worker : workers_) worker.join();
#endif
    }

    PackedFiles(const PackedFiles&) = delete;
    PackedFiles& operator=(const PackedFiles&) = delete;

    // The packed form of items[index], the files asked for in archive order.
    PackedFile next(size_t index) {
#if ZUP_PACK_THREADS
        if (scheduler_) return scheduler_->take_file(plan_.unit_of[index]);
#endif
        if (plan_.unit_of[index] != own_unit_) {
            own_unit_ = plan_.unit_of[index];
            own_.new_chain();
        }
        return pack_one(items_[index], options_, open_, own_, plan_.salts[index], plan_.text[index],
                        [] { return false; });
    }

private:
#if ZUP_PACK_THREADS
    // One worker: unit after unit, a fresh chain for each; it stops at its first failure.
    void work() {
        Compressor compressor(options_);
        const std::function<bool()> cancelled = [&] { return scheduler_->stopped(); };
        size_t unit = 0;
        while (scheduler_->take_unit(unit)) {
            compressor.new_chain();
            for (size_t index : plan_.units[unit].files) {
                PackedFile file = pack_one(items_[index], options_, open_, compressor, plan_.salts[index],
                                           plan_.text[index], cancelled);
                const bool failed = !file.error.empty();
                if (!scheduler_->put(unit, std::move(file)) || failed) return;
            }
        }
    }

    std::unique_ptr<Scheduler> scheduler_;
    std::vector<std::thread> workers_;
#endif
    const std::vector<PackItem>& items_;
    const PackOptions& options_;
    const PackOpener& open_;
    const PackPlan& plan_;
    Compressor own_;
    size_t own_unit_;
};

// The comment, then every item in archive order, then the end of the last volume.
bool write_entries(const std::vector<PackItem>& items, const ArchiveEntry* comment,
                   const PackPlan& plan, PackedFiles& files, VolumeWriter& volumes, const PackProgress& progress,
                   PackStats& stats, std::string& error) {
    bool ok = comment == nullptr || volumes.add_comment(*comment);
    uint64_t done = 0;
    for (size_t n = 0; ok && n < plan.order.size(); ++n) {
        const PackItem& item = items[plan.order[n]];
        if (item.directory) {
            ok = volumes.add(folder_entry(item), nullptr);
            ++stats.folders;
            continue;
        }
        PackedFile file = files.next(plan.order[n]);
        if (!file.error.empty()) {
            error = file.error;
            return false;
        }
        ok = volumes.add(file.entry, file.data.get());
        stats.unpacked += file.entry.unp_size.value_or(0);
        stats.packed += file.data->size();
        ++stats.files;
        if (file.ppm) ++stats.ppm_files;
        if (file.filtered) ++stats.filtered_files;
        done += file.entry.unp_size.value_or(0);
        if (progress) progress(done, std::max(done, plan.input_bytes));
    }
    if (ok) ok = volumes.finish();
    if (!ok) error = volumes.read_failed() ? "cannot read back a temporary file" : "cannot write the archive";
    return ok;
}

}  // namespace

int pack_thread_count(const PackOptions& options) {
#if ZUP_PACK_THREADS
    if (options.threads > 0) return options.threads;
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : int(std::min(n, 256u));
#else
    (void)options;
    return 1;
#endif
}

bool pack_archive_stream(const std::vector<PackItem>& items, const PackOptions& options, const PackOpener& open,
                         PackOutput& output, const PackRandom& random, const PackProgress& progress,
                         PackStats& stats, std::string& error) {
    stats = PackStats();
    error = option_problem(options);
    if (!error.empty()) return false;
    ArchiveEntry comment;
    if (options.has_comment) comment = comment_entry(options.comment);
    // The budget's model, the same for the samples that choose the text and for the stream.
    PackOptions sized = options;
    if (options.ppm == PpmMode::kBudget && options.ppm_order == 0)
        sized.ppm_order = budget_ppm_order(ppm_options_for(options).order);
    PackPlan plan;
    if (!plan_order(items, sized, open, plan, error)) return false;
    make_units(items, options, plan);
    // The headers' salt is drawn first, then the files'.
    const BlockSink sink(options, random);
    draw_salts(items, options, random, plan);

    // The model of the chosen text needs no more memory than that text fills.
    if (options.ppm == PpmMode::kBudget && options.ppm_memory_mib == 0)
        sized.ppm_memory_mib = ppm_memory_for(plan.ppm_bytes, ppm_options_for(options).memory_mib);
    PackedFiles files(items, sized, open, plan);
    VolumeWriter volumes(options, sink, output);
    return write_entries(items, options.has_comment ? &comment : nullptr, plan, files, volumes, progress,
                         stats, error);
}

bool pack_archive(const std::vector<PackItem>& items, const PackOptions& options, const PackLoader& load,
                  const PackRandom& random, const PackProgress& progress, PackResult& result) {
    result = PackResult();
#if ZUP_PACK_THREADS
    // The loader was written for one caller at a time.
    std::mutex load_lock;
#endif
    const PackOpener open = [&](const PackItem& item) -> std::unique_ptr<PackInput> {
        std::vector<uint8_t> data;
        {
#if ZUP_PACK_THREADS
            std::lock_guard<std::mutex> lock(load_lock);
#endif
            if (!load(item, data)) return nullptr;
        }
        return std::make_unique<MemoryInput>(std::move(data));
    };
    MemoryOutput output(result.volumes);
    if (!pack_archive_stream(items, options, open, output, random, progress, result.stats, result.error)) {
        result.volumes.clear();
        return false;
    }
    return true;
}

}  // namespace zup
