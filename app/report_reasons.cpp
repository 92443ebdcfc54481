// The report log's line that says why a container was not recovered.
#include "app/report_log.h"

#include "diaglog/debug_log.h"
#include "run/messages.h"

#include <cstdio>

namespace {

// Only the decryption part of the reason line uses this text, and only when the result's
// decryptFailure is not None, so the empty text for None never reaches the log.
const char* DecryptReasonText(DecryptFailure failure) {
    switch (failure) {
    case DecryptFailure::None:
        return "";
    case DecryptFailure::NoKey:
        return "没有可用的私钥";
    case DecryptFailure::Unreadable:
        return "无法读取被感染文件";
    case DecryptFailure::NotContainer:
        return "不是勒索加密文件（文件头不完整）";
    case DecryptFailure::KeyNotOpened:
        return "私钥无法解开文件密钥";
    case DecryptFailure::BadKeyLength:
        return "文件密钥长度不是16、24或32字节";
    case DecryptFailure::NoName:
        return "文件名中.WNCRY之前没有文档名";
    case DecryptFailure::NamesTaken:
        return "输出文件夹中该文件名及其编号名均已被占用";
    case DecryptFailure::OutputNotWritable:
        return "无法创建或写入输出文件";
    case DecryptFailure::DiskFull:
        return "输出磁盘已满（或超出文件大小限制）";
    case DecryptFailure::BodyTruncated:
        return "加密数据短于原文件大小（被截断或无法读取）";
    case DecryptFailure::Stopped:
        return "恢复被中止";
    case DecryptFailure::NoMemory:
        return "内存不足";
    }
    // Reached only for a value that names none of the listed cases, such as an integer cast to
    // DecryptFailure; every listed case returns inside the switch.
    return "未知原因";
}

// This text is used only when the result's carveTried is set and its carveFailure is not None.
const char* CarveReasonText(CarveFailure failure) {
    switch (failure) {
    case CarveFailure::None:
        return "";
    case CarveFailure::NoCheck:
        return "该文件类型无法校验结构";
    case CarveFailure::SizeUnknown:
        return "无法读取被感染文件头中的原文件大小";
    case CarveFailure::Empty:
        return "原文件为空";
    case CarveFailure::TooLarge:
        return "原文件超过256 MB";
    case CarveFailure::FreeSpaceUnread:
        return "无法读取卷的空闲空间";
    case CarveFailure::NotFound:
        return "空闲簇中没有该类型和大小的完整文件";
    case CarveFailure::PartlySearched:
        return "可搜索的空闲簇中没有该文件（部分空闲空间无法读取或未能全部跟踪）";
    case CarveFailure::WriteFailed:
        return "无法创建或写入输出文件";
    case CarveFailure::Stopped:
        return "恢复被中止";
    }
    return "未知原因";
}

// This text is used only when the result's restoreTried is set and its restoreFailure is not None.
const char* RestoreReasonText(RestoreFailure failure) {
    switch (failure) {
    case RestoreFailure::None:
        return "";
    case RestoreFailure::NoVolume:
        return "设备上没有可读取的NTFS卷";
    case RestoreFailure::NoDeletedRecord:
        return "没有该文件名的已删除记录";
    case RestoreFailure::Encrypted:
        return "文件数据经NTFS加密，无法读取";
    case RestoreFailure::Damaged:
        return "文件记录或数据已损坏";
    case RestoreFailure::ReadError:
        return "读取磁盘失败";
    case RestoreFailure::OutsideVolume:
        return "文件数据超出卷的范围";
    case RestoreFailure::WriteFailed:
        return "无法创建或写入输出文件";
    case RestoreFailure::Declined:
        return "已拒绝复制超过100 MB的文件";
    case RestoreFailure::Stopped:
        return "恢复被中止";
    }
    return "未知原因";
}

} // namespace

// Builds up to two lines. The first joins the decryption, disk-restore and carving failures, in
// that fixed order, with a full-width "；" between them. For example, NoKey plus NoDeletedRecord,
// with carving not tried, gives "失败原因：解密失败（没有可用的私钥）；磁盘恢复失败（没有该文件名的已删除记录）".
std::vector<std::string> ReportReasonTexts(const RecoveryResult& result) {
    std::vector<std::string> texts;
    std::string reason = "失败原因：";
    bool any = false;
    if (result.decryptFailure != DecryptFailure::None) {
        reason += std::string("解密失败（") + DecryptReasonText(result.decryptFailure) + "）";
        any = true;
    }
    // A restore failure counts only when restoreTried is set, so the failure field of a step that
    // was not tried is ignored whatever it holds. The carving check below works the same way.
    if (result.restoreTried && result.restoreFailure != RestoreFailure::None) {
        reason += std::string(any ? "；" : "") + "磁盘恢复失败（" +
                  RestoreReasonText(result.restoreFailure) + "）";
        any = true;
    }
    if (result.carveTried && result.carveFailure != CarveFailure::None) {
        reason += std::string(any ? "；" : "") + "空闲簇提取失败（" +
                  CarveReasonText(result.carveFailure) + "）";
        any = true;
    }
    // When no step carries a failure, the prefix alone is not logged.
    if (any) {
        texts.push_back(std::move(reason));
    }
    // This line does not depend on the reason line and may be the only line. With 4096 of 10000
    // bytes kept, it ends in "（4096 / 10000 字节）".
    if (!result.partialPath.empty()) {
        char bytes[96];
        std::snprintf(bytes, sizeof bytes, "（%llu / %llu 字节）",
                      static_cast<unsigned long long>(result.partialBytes),
                      static_cast<unsigned long long>(result.originalSize));
        texts.push_back("部分解密内容保存到 " + result.partialPath + bytes);
    }
    return texts;
}

// Each line goes through "%s", so a '%' in a path or reason is printed and not read as a format
// directive.
void WriteReportReasonEntry(const std::string& logPath, const RecoveryResult& result) {
    for (const std::string& text : ReportReasonTexts(result)) {
        DebugLogPrint(logPath.c_str(), "%s", text.c_str());
    }
}

std::string ReportCarvedText(const RecoveryResult& result) {
    // This gives the inclusive last cluster of a run: first + count − 1. A count of 0 gives first
    // itself rather than first − 1. For example, first 1000 and count 8 give clusters 1000 to
    // 1007.
    const auto last = [](std::uint64_t first, std::uint64_t count) {
        return static_cast<unsigned long long>(first + count - (count != 0 ? 1 : 0));
    };
    char text[224];
    // When firstPieceClusters is zero, the file is one contiguous run. Otherwise the second piece
    // starts at secondCluster and holds the remaining clusterCount − firstPieceClusters clusters.
    // For example, 500, 3, 900 and 5 give "500 to 502 and 900 to 901".
    if (result.firstPieceClusters == 0) {
        std::snprintf(text, sizeof text,
                      "carved: no file record; type structure and size verified "
                      "(clusters %llu to %llu, still free)",
                      static_cast<unsigned long long>(result.firstCluster),
                      last(result.firstCluster, result.clusterCount));
    } else {
        std::snprintf(text, sizeof text,
                      "carved: no file record; type structure and size verified "
                      "(in two pieces, clusters %llu to %llu and %llu to %llu, still free)",
                      static_cast<unsigned long long>(result.firstCluster),
                      last(result.firstCluster, result.firstPieceClusters),
                      static_cast<unsigned long long>(result.secondCluster),
                      last(result.secondCluster, result.clusterCount - result.firstPieceClusters));
    }
    return text;
}

// "%s" keeps the built text from being read as a format.
void WriteReportCarvedEntry(const std::string& logPath, const RecoveryResult& result) {
    DebugLogPrint(logPath.c_str(), "%s", ReportCarvedText(result).c_str());
}
