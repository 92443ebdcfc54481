// The master file table scan and the restore by name.
#include "undelete/ntfs_undel.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

#include "ntfs/file_record.h"
#include "ntfs/ntfs_volume.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "run/output_naming.h"
#include "run/pending_output_file.h"
#include "undelete/mft_batch_reader.h"
#include "undelete/restore_evidence.h"

namespace {

// Records 0 to 15 are the file system's own and never hold a user's document.
constexpr std::uint64_t kFirstUserRecord = 16;
// What a restore reads of a candidate: standard information, attribute list, file name, data.
constexpr std::uint32_t kRestoreAttrMask = 0x87;

} // namespace

struct CNtfsUndel::State {
    std::unique_ptr<CNTFSVolume> volume;
    std::vector<std::uint64_t> deletedRecords;

    // Every candidate's name by its case-fold key, read during the scan while the record's
    // bytes are at hand: a run with many containers then costs one load per match, instead of
    // loading every candidate again for every container.
    bool indexBuilt = false;
    struct Named {
        std::uint64_t record;
        std::string name;
    };
    // Every indexed name in record order, and beside it one packed entry per name, sorted: the
    // high half the hash of its case-fold key, the low half its position. Flat arrays of plain
    // integers: a scan indexes a name for every deleted file of the volume, and one allocation
    // per name (as a map of lists would make) costs more than reading the name does. Equal
    // hashes of different keys are told apart by comparing the keys themselves.
    std::vector<Named> names;
    std::vector<std::uint64_t> byHash;

    // The key's hash folded into the high half, whether size_t has 32 or 64 bits.
    static std::uint64_t KeyHash(const std::string& key) {
        const std::uint64_t hash = std::hash<std::string>{}(key);
        return (hash ^ (hash >> 32)) << 32;
    }
    void Add(const std::string& key, std::uint64_t record, std::string name) {
        // Four billion names would take a table of terabytes; should a damaged volume claim
        // more, the rest are not indexed rather than mixed up.
        if (names.size() > kPositionMask) {
            return;
        }
        byHash.push_back(KeyHash(key) | names.size());
        names.push_back({record, std::move(name)});
    }
    // Equal hashes stay in record order: the positions break the tie.
    void SortNames() { std::sort(byHash.begin(), byHash.end()); }
    static std::size_t Position(std::uint64_t entry) { return entry & kPositionMask; }

    static constexpr std::uint64_t kPositionMask = 0xFFFFFFFFu;
    static constexpr std::uint64_t kHashMask = ~kPositionMask;

    // Scratch of IndexName, kept from record to record.
    std::vector<std::string> recordNames;
    std::vector<std::string> recordKeys;

    // The volume's allocation bitmap, read at the first restore: every restored file's
    // evidence is looked up in it.
    bool bitmapRead = false;
    bool bitmapKnown = false;
    std::vector<std::uint8_t> bitmap;
};

CNtfsUndel::CNtfsUndel() : m_state(std::make_unique<State>()) {}

CNtfsUndel::~CNtfsUndel() = default;

const std::vector<std::uint64_t>& CNtfsUndel::DeletedRecords() const {
    return m_state->deletedRecords;
}

const CNTFSVolume* CNtfsUndel::Volume() const {
    return m_state->volume.get();
}

bool CNtfsUndel::ScanVolume(const std::string& device) {
    m_scanEnded.Lower();
    m_state = std::make_unique<State>();
    auto volume = std::make_unique<CNTFSVolume>(device, m_partition);
    if (!volume->IsReady()) {
        PublishProgress(-1);
        return false;
    }
    m_state->volume = std::move(volume);
    const CNTFSVolume& vol = *m_state->volume;
    PublishProgress(0);

    // A ready volume whose record 0 has no $DATA gives no record count: nothing is examined
    // rather than guessing at a table that may not be contiguous. The count is what the
    // table's runs and the volume really hold, never a damaged data size.
    const std::uint64_t total = vol.MftRecordCount();
    // The table is read in large pieces; each record then gets exactly the test a load of it
    // alone in deleted-only mode would give. A candidate's names are read while its bytes are
    // at hand, so the restores find the index complete and load only what they copy.
    MftBatchReader table(vol, kFirstUserRecord, total);
    CFileRecord record(&vol);
    record.SetDeletedOnly(true);
    record.SetAttrMask(kRestoreAttrMask);
    for (std::uint64_t n = kFirstUserRecord; n < total; ++n) {
        if (stopRequested.load(std::memory_order_relaxed) != 0) {
            stopRequested.store(0, std::memory_order_relaxed);
            break;
        }
        PublishProgress(static_cast<std::int32_t>(n * 1000 / total));
        const std::span<const std::uint8_t> raw = table.Record(n);
        if (raw.empty() || !CFileRecord::MayBeDeleted(raw) || !record.LoadRecordFrom(n, raw)) {
            continue;
        }
        m_state->deletedRecords.push_back(n);
        IndexName(record);
    }
    m_state->SortNames();
    m_state->indexBuilt = true;
    PublishProgress(-1);
    return true;
}

void CNtfsUndel::IndexName(CFileRecord& record) {
    // Most records hold all their names themselves: those are read straight from the record's
    // bytes. The others (an attribute list, anything the quick read leaves to the full parse)
    // get the full parse, as a restore would.
    std::vector<std::string>& names = m_state->recordNames;
    if (!record.QuickAnsiNames(names)) {
        // A candidate that cannot be parsed (a damaged record) is passed over: it must not hide
        // the candidates after it.
        if (!record.ParseAttributes()) {
            return;
        }
        names = record.GetAnsiNames();
    }
    // A file with hard links bears several names; each of them finds it, and a record is
    // listed once under a key even when two of its names fold to it.
    const auto& codePage = platform::ActiveCodePage();
    std::vector<std::string>& keys = m_state->recordKeys;
    keys.clear();
    for (std::string& text : names) {
        std::string key = codePage.CaseFoldKey(text);
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
            continue;
        }
        m_state->Add(key, record.RecordNumber(), std::move(text));
        keys.push_back(std::move(key));
    }
}

void CNtfsUndel::BuildNameIndex() {
    m_state->indexBuilt = true;
    if (!m_state->volume) {
        return;
    }
    CFileRecord record(m_state->volume.get());
    record.SetAttrMask(kRestoreAttrMask);
    for (std::uint64_t n : m_state->deletedRecords) {
        if (record.LoadRecord(n)) {
            IndexName(record);
        }
    }
    m_state->SortNames();
}

const std::vector<std::uint8_t>* CNtfsUndel::AllocationBitmap() {
    if (!m_state->bitmapRead) {
        m_state->bitmapRead = true;
        m_state->bitmapKnown = ReadAllocationBitmap(*m_state->volume, m_state->bitmap);
    }
    return m_state->bitmapKnown ? &m_state->bitmap : nullptr;
}

bool CNtfsUndel::RestoreByName(const std::string& outputFolder, const std::string& name,
                               std::vector<std::string>& restored) {
    RestoreReport report;
    const bool any = RestoreByName(outputFolder, name, report);
    for (RestoredFile& file : report.restored) {
        restored.push_back(std::move(file.path));
    }
    return any;
}

bool CNtfsUndel::RestoreByName(const std::string& outputFolder, const std::string& name,
                               RestoreReport& report) {
    if (!m_state->volume) {
        report.failure = RestoreFailure::NoVolume;
        return false;
    }
    if (!m_state->indexBuilt) {
        BuildNameIndex();
    }
    const auto& codePage = platform::ActiveCodePage();
    const std::string key = codePage.CaseFoldKey(name);
    const std::uint64_t keyHash = State::KeyHash(key);
    const auto first = std::lower_bound(m_state->byHash.begin(), m_state->byHash.end(), keyHash);
    auto last = first;
    while (last != m_state->byHash.end() && (*last & State::kHashMask) == keyHash) {
        ++last;
    }
    const auto bearsTheName = [&](const State::Named& candidate) {
        return codePage.CaseFoldKey(candidate.name) == key; // not only the same hash
    };
    if (std::none_of(first, last, [&](std::uint64_t entry) {
            return bearsTheName(m_state->names[State::Position(entry)]);
        })) {
        report.failure = RestoreFailure::NoDeletedRecord;
        return false;
    }
    const std::size_t before = report.restored.size();
    RestoreFailure failure = RestoreFailure::NoDeletedRecord;
    CFileRecord record(m_state->volume.get());
    record.SetAttrMask(kRestoreAttrMask);
    for (auto it = first; it != last; ++it) {
        const State::Named& candidate = m_state->names[State::Position(*it)];
        if (!bearsTheName(candidate)) {
            continue;
        }
        // The record is read again in its present state: if it has been reused since the
        // index was made, it is restored only when it still bears the name.
        if (!record.LoadRecord(candidate.record) || !record.ParseAttributes()) {
            failure = MoreTelling(failure, RestoreFailure::Damaged);
            continue;
        }
        bool bearsName = false;
        for (const std::string& present : record.GetAnsiNames()) {
            bearsName = bearsName || codePage.EqualsNoCase(present, name);
        }
        if (!bearsName) {
            continue;
        }
        // The file takes the requested name, not the record's, which may differ in case. It is
        // written under a temporary name and named only once complete, so that neither a failed
        // copy nor a killed run leaves a truncated file under the document's name. With every
        // name already taken nothing is created, and the copy says so.
        std::string path = JoinOutputPath(outputFolder, name);
        PendingOutputFile pending;
        if (AnyOutputNameFree(path, kRestoredNameLimit)) {
            pending = PendingOutputFile::Create(outputFolder);
        }
        const CFileRecord::CopyOutcome outcome = record.CopyUnnamedData(pending.File());
        if (outcome != CFileRecord::CopyOutcome::Copied) {
            failure = MoreTelling(failure, ToFailure(outcome));
            continue; // the temporary file goes with `pending`
        }
        if (pending.Commit(path, kRestoredNameLimit) != CommitResult::Committed) {
            failure = MoreTelling(failure, RestoreFailure::WriteFailed);
            continue;
        }
        RestoredFile written;
        written.path = std::move(path);
        written.recordNumber = candidate.record;
        CAttrBase* data = record.FindUnnamedData();
        written.size = data != nullptr ? data->QueryDataLength(nullptr) : 0;
        CollectEvidence(data, AllocationBitmap(), written);
        report.restored.push_back(std::move(written));
    }
    if (report.restored.size() == before) {
        report.failure = failure;
        return false;
    }
    return true;
}
