// Listing and opening through the NTFS reader, by the escaped paths the walk forms.
#include "ntfs/ntfs_drive.h"

#include <algorithm>
#include <unordered_set>

#include "ntfs/attr_non_resident.h"
#include "ntfs/attr_std_info.h"
#include "ntfs/directory_reader.h"
#include "ntfs/file_record.h"
#include "ntfs/image_name.h"
#include "ntfs/ntfs_volume.h"

namespace {

// More nested folders than any path the walk can form (1039 bytes) could hold.
constexpr int kMaxResolveDepth = 600;

// The unnamed data stream of one file, read through its own record and attribute objects.
class NtfsFileContent : public platform::FileContent {
public:
    NtfsFileContent(std::unique_ptr<CFileRecord> record, CAttrBase& data)
        : m_record(std::move(record)), m_data(data), m_size(data.QueryDataLength(nullptr)) {}

    bool ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length,
                std::uint32_t& bytesRead) override {
        bytesRead = 0;
        if (offset >= m_size) {
            return true;
        }
        const auto wanted =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(length, m_size - offset));
        std::uint32_t got = 0;
        if (!m_data.ReadValueAt(offset, buffer, wanted, &got) || got != wanted) {
            return false;
        }
        bytesRead = got;
        return true;
    }

private:
    std::unique_ptr<CFileRecord> m_record; // owns m_data
    CAttrBase& m_data;
    std::uint64_t m_size;
};

// "/a/b" split into "/a" and "b"; "/a" into "" and "a".
std::pair<std::string, std::string> SplitInner(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {std::string(), path};
    }
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// The walk joins names with the system's separator; the table keys use '/'. No escaped name
// holds either, so the two can be exchanged freely.
std::string WithSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path == "/" ? std::string() : path;
}

} // namespace

CNtfsDrive::CNtfsDrive(const std::string& devicePath, int partitionNumber)
    : m_volume(std::make_unique<CNTFSVolume>(devicePath, partitionNumber)) {
    if (m_volume->IsReady()) {
        m_reader = std::make_unique<CNtfsDirectoryReader>(*m_volume);
    }
}

CNtfsDrive::~CNtfsDrive() = default;

bool CNtfsDrive::IsReady() const {
    return m_reader != nullptr;
}

bool CNtfsDrive::ListLocked(const std::string& innerPath, std::uint64_t record,
                            std::vector<platform::DirectoryEntry>* entries) {
    std::vector<CNtfsDirectoryReader::Child> children;
    if (!m_reader->List(record, children)) {
        return false;
    }
    if (entries != nullptr) {
        entries->push_back({".", true, platform::PassedOver::No});
        entries->push_back({"..", true, platform::PassedOver::No});
    }
    std::unordered_set<std::string> seen;
    for (const auto& child : children) {
        std::string name = EscapedImageName(child.name);
        // Two stored names may come out alike (a hostile "a/b" beside a real "a%2Fb", or names
        // the code page cannot tell apart): the later one is told apart by its record number.
        if (!seen.insert(name).second) {
            name += "%~" + std::to_string(child.record);
            if (!seen.insert(name).second) {
                continue;
            }
        }
        m_paths[innerPath + '/' + name] = Located{child.record, child.isDirectory};
        if (entries != nullptr) {
            entries->push_back({std::move(name), child.isDirectory, platform::PassedOver::No});
        }
    }
    return true;
}

bool CNtfsDrive::Resolve(const std::string& innerPath, Located& found, int depth) {
    if (innerPath.empty() || innerPath == "/") {
        found = {CNtfsDirectoryReader::kRootDirectory, true};
        return true;
    }
    if (const auto known = m_paths.find(innerPath); known != m_paths.end()) {
        found = known->second;
        return true;
    }
    if (depth > kMaxResolveDepth) {
        return false;
    }
    const auto [parent, name] = SplitInner(innerPath);
    Located folder;
    if (name.empty() || !Resolve(parent, folder, depth + 1) || !folder.isDirectory ||
        !ListLocked(parent, folder.record, nullptr)) {
        return false;
    }
    const auto known = m_paths.find(innerPath);
    if (known == m_paths.end()) {
        return false;
    }
    found = known->second;
    return true;
}

bool CNtfsDrive::List(const std::string& innerPath,
                      std::vector<platform::DirectoryEntry>& entries) {
    const std::lock_guard lock(m_mutex);
    const std::string key = WithSlashes(innerPath);
    Located folder;
    if (!m_reader || !Resolve(key, folder, 0) || !folder.isDirectory) {
        return false;
    }
    return ListLocked(key, folder.record, &entries);
}

std::unique_ptr<platform::FileContent> CNtfsDrive::Open(const std::string& innerPath) {
    const std::lock_guard lock(m_mutex);
    Located file;
    if (!m_reader || !Resolve(WithSlashes(innerPath), file, 0) || file.isDirectory) {
        return nullptr;
    }
    auto record = m_reader->OpenFile(file.record);
    if (!record) {
        return nullptr;
    }
    // A file NTFS encrypted needs its owner's key: its stored bytes are not its content.
    auto* stdInfo = dynamic_cast<CAttr_StdInfo*>(record->AttrList(0).First());
    if (stdInfo != nullptr && stdInfo->HasEncryptedFlag()) {
        return nullptr;
    }
    CAttrBase* data = record->FindUnnamedData();
    if (data == nullptr || !data->IsDataValid()) {
        return nullptr;
    }
    if (auto* runs = dynamic_cast<CAttrNonResident*>(data); runs && runs->IsEncrypted()) {
        return nullptr;
    }
    return std::make_unique<NtfsFileContent>(std::move(record), *data);
}
