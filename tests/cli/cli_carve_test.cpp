// docsalve-cli --carve on a simulated attack: every container's document whose record another
// file took is gone for the undelete by name, and comes back byte for byte from free clusters
// with --carve, reported as restored with its evidence; nothing that is not a document is
// written.
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/containers.h"
#include "tests/undelete/carve/carve_scene.h"

using namespace testsupport;

namespace {

class CarveEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("XDG_STATE_HOME", m_state.Path().c_str(), 1);
        ::unsetenv("SUDO_UID");
        ::unsetenv("PKEXEC_UID");
    }
    TempDir m_state;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CarveEnvironment);

std::map<std::string, nlohmann::json> ResultsByDocument(const std::string& path) {
    std::map<std::string, nlohmann::json> results;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        const auto object = nlohmann::json::parse(line);
        if (object["type"] != "result") {
            continue;
        }
        std::string container = object["container"];
        container = container.substr(container.rfind('/') + 1);
        const std::string name = container.substr(0, container.size() - 6);
        EXPECT_EQ(results.count(name), 0u) << "two results for " << name;
        results[name] = object;
    }
    return results;
}

TEST(DocsalveCliCarve, GetsBackWhatNoRecordNamesAndNothingElse) {
    if (!ToolsPresent() || CarveDocumentFolder().empty()) {
        GTEST_SKIP() << "mkntfs or the document tools are not installed";
    }
    CarveScene attack(512, 4096, true);
    ASSERT_TRUE(attack.ok);
    ASSERT_TRUE(attack.resident.empty());
    // The containers, for a key the program does not have, beside where the documents were; and
    // one for a text, a type without a check.
    const std::string tree = attack.scene.dir / "tree";
    std::filesystem::create_directories(tree);
    for (const auto& [name, bytes] : attack.documents) {
        ASSERT_TRUE(MakeContainer(ForeignPublicKey(), attack.scene.dir / ("host/" + name),
                                  tree + "/" + name + ".WNCRY"));
    }
    ASSERT_TRUE(MakeContainer(ForeignPublicKey(), attack.scene.dir / "host/kept.png",
                              tree + "/kept.png.WNCRY"));
    WriteFile(attack.scene.dir / "notes.txt", std::string(700, 'n'));
    ASSERT_TRUE(MakeContainer(ForeignPublicKey(), attack.scene.dir / "notes.txt",
                              tree + "/notes.txt.WNCRY"));

    // Without --carve, the undelete by name finds none of them.
    const std::string plainJson = attack.scene.dir / "plain.json";
    EXPECT_EQ(RunProgram(DOCSALVE_CLI_PATH,
                         {"--device", attack.scene.image, "--json", plainJson, tree,
                          attack.scene.dir / "plain"},
                         attack.scene.dir / "plain.txt"),
              1);
    for (const auto& [name, result] : ResultsByDocument(plainJson)) {
        if (name == kKeptPng) {
            EXPECT_EQ(result["status"], "restored");
            continue;
        }
        EXPECT_EQ(result["status"], "not_recovered") << name;
        EXPECT_EQ(result["restore_failure"], "no_deleted_record") << name;
        EXPECT_TRUE(result["carve_failure"].is_null()) << name;
    }

    const std::string json = attack.scene.dir / "carved.json";
    const std::string out = attack.scene.dir / "carved";
    EXPECT_EQ(RunProgram(DOCSALVE_CLI_PATH,
                         {"--device", attack.scene.image, "--carve", "--json", json, tree, out},
                         attack.scene.dir / "stdout.txt"),
              1);
    const auto results = ResultsByDocument(json);
    ASSERT_EQ(results.size(), attack.documents.size() + 2);
    std::size_t carved = 0;
    for (const auto& [name, bytes] : attack.documents) {
        SCOPED_TRACE(name);
        const nlohmann::json& r = results.at(name);
        if (name == kBrokenPng) {
            EXPECT_EQ(r["status"], "not_recovered");
            EXPECT_EQ(r["carve_failure"], "not_in_free_space");
            continue;
        }
        ASSERT_EQ(r["status"], "restored");
        EXPECT_EQ(r["carved"], true);
        EXPECT_TRUE(r["record"].is_null());
        EXPECT_EQ(r["evidence"], "carved: no file record; type structure and size verified");
        EXPECT_EQ(r["size_matches_original"], true);
        EXPECT_EQ(r["intact"], true);
        EXPECT_EQ(ReadFile(r["output"]), bytes);
        EXPECT_TRUE(attack.RecordReusedAndClustersFree(name, r["first_cluster"]));
        ++carved;
    }
    // Restored intact by its record, it is not carved again: one file, from the record.
    const nlohmann::json& kept = results.at(kKeptPng);
    EXPECT_EQ(kept["status"], "restored");
    EXPECT_EQ(kept["carved"], false);
    EXPECT_EQ(kept["intact"], true);
    EXPECT_EQ(ReadFile(kept["output"]), CarveDocumentBytes(kKeptPng));
    EXPECT_FALSE(std::filesystem::exists(out + "/kept(1).png"));
    const nlohmann::json& text = results.at("notes.txt");
    EXPECT_EQ(text["status"], "not_recovered");
    EXPECT_EQ(text["carve_failure"], "type_not_carvable");
    // The output holds the carved documents and nothing else.
    EXPECT_EQ(static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(out),
                                                     std::filesystem::directory_iterator())),
              carved + 1);

    // The result lines and the report log carry the evidence, once per carved file.
    const auto printed = ReadFile(attack.scene.dir / "stdout.txt");
    const std::string stdoutText(printed.begin(), printed.end());
    const std::string evidence = "carved: no file record; type structure and size verified";
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = stdoutText.find(evidence, at)) != std::string::npos; ++at) {
        ++lines;
    }
    EXPECT_EQ(lines, carved) << stdoutText;
    const std::size_t logAt = stdoutText.find("Report log: ");
    ASSERT_NE(logAt, std::string::npos);
    const std::string logPath =
        stdoutText.substr(logAt + 12, stdoutText.find('\n', logAt) - logAt - 12);
    const auto log = ReadFile(logPath);
    const std::string logText(log.begin(), log.end());
    lines = 0;
    for (std::size_t at = 0; (at = logText.find(evidence, at)) != std::string::npos; ++at) {
        ++lines;
    }
    EXPECT_EQ(lines, carved) << logText;
}

} // namespace
