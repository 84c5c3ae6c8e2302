// LoadedPlugin: a module and its plug-in opened in one step, each failure
// told once, and the describe routine on a plug-in opened that way.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quolva/describe.h"
#include "quolva/loaded_plugin.h"

#include "fake_control.h"

namespace quolva::host {
namespace {

// Options with the instance's problem and log echo turned off, so the failing cases print nothing;
// the tests that open further instances reuse its instance part.
LoadOptions quiet()
{
    LoadOptions o;
    o.instance.echoProblems = false;
    o.instance.echoLogs = false;
    return o;
}

TEST(LoadedPlugin, FailuresSayWhichStepFailed)
{
    // moduleLoaded says whether the failure came after the module loaded, which hasModule() must
    // report; error need only be found inside the message, not equal it.
    struct Case {
        const char* name;
        std::string path;
        std::string id;
        bool onlyOne;
        bool moduleLoaded;
        std::string error;
    };
    const std::string fake = QUOLVA_FAKE_PLUGIN;
    // The cases fail at successive steps: the file, the module's init, the factory, the id lookup
    // and the count of plug-ins.
    const Case cases[] = {
        {"missing file", "/nonexistent/Missing.clap", "", false, false, "no such file: /nonexistent/Missing.clap"},
        {"module init fails", QUOLVA_BAD_INIT, "", false, false, "clap_entry.init failed"},
        {"no plug-ins", QUOLVA_BAD_NO_FACTORY, "", false, false, "no usable plug-in factory"},
        {"unknown id", fake, "org.quolva.none", false, true, "no plug-in with id 'org.quolva.none' in " + fake},
        {"several where one is expected", fake, "", true, true, fake + " offers 2 plug-ins, expected one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadOptions o = quiet();
        o.id = c.id;
        o.onlyOne = c.onlyOne;
        // Held const, so error(), hasModule() and the bool test all work on a const result.
        const LoadedPlugin p = LoadedPlugin::open(c.path, o);
        EXPECT_FALSE(p);
        EXPECT_EQ(p.hasModule(), c.moduleLoaded);
        EXPECT_NE(p.error().find(c.error), std::string::npos) << p.error();
    }
}

TEST(LoadedPlugin, OpensTheFirstPlugInAndSaysSoWhenThereAreSeveral)
{
    std::vector<std::string> notes;
    LoadOptions o = quiet();
    // Called with one note when open picks the first of several plug-ins because no id was given.
    o.onChoice = [&notes](const std::string& note) { notes.push_back(note); };
    LoadedPlugin p = LoadedPlugin::open(QUOLVA_FAKE_PLUGIN, o);
    ASSERT_TRUE(p) << p.error();
    EXPECT_TRUE(p.error().empty());
    EXPECT_EQ(p->id(), ::kFakeGainId);
    EXPECT_TRUE(p->isInitialised());
    // The instance refers to the very module object the LoadedPlugin holds.
    EXPECT_EQ(&p->module(), &p.module());
    EXPECT_EQ(notes, std::vector<std::string>{std::string(QUOLVA_FAKE_PLUGIN)
                                              + " offers 2 plug-ins; using org.quolva.test.gain"});

    // Named, the plug-in is taken without a note, even among several.
    notes.clear();
    o.id = ::kFakeSparseId;
    // onlyOne fails only when no id is named: with an id, the module's two plug-ins are no
    // problem.
    o.onlyOne = true;
    // Assigning a new LoadedPlugin replaces the earlier one in place.
    p = LoadedPlugin::open(QUOLVA_FAKE_PLUGIN, o);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->id(), ::kFakeSparseId);
    EXPECT_TRUE(notes.empty());

    // A failed init is told with the plug-in's id and the reason.
    EXPECT_FALSE(p.init());
    // open already ran init, so the fake refuses a second one; the failure also makes p test
    // false.
    EXPECT_EQ(p.error(), std::string(::kFakeSparseId) + ": init called twice");
    EXPECT_FALSE(p);
}

TEST(LoadedPlugin, LeavesInitToTheCallerWhenAsked)
{
    LoadOptions o = quiet();
    o.id = ::kFakeGainId;
    // open stops after creating the instance; init() then succeeds once, by the caller's choice.
    o.initialise = false;
    LoadedPlugin p = LoadedPlugin::open(QUOLVA_FAKE_PLUGIN, o);
    ASSERT_TRUE(p) << p.error();
    EXPECT_FALSE(p->isInitialised());
    EXPECT_TRUE(p.init()) << p.error();
    EXPECT_TRUE(p->isInitialised());
}

TEST(LoadedPlugin, OpenInstanceMakesFurtherPlugInsOfTheSameModule)
{
    LoadedPlugin p = LoadedPlugin::open(QUOLVA_FAKE_PLUGIN, quiet());
    ASSERT_TRUE(p) << p.error();
    std::string error;
    // A further instance made from p's module lives alongside p's own; the last argument, given
    // false below, skips init.
    auto second = openInstance(p.module(), ::kFakeSparseId, error, quiet().instance);
    ASSERT_TRUE(second) << error;
    EXPECT_TRUE(second->isInitialised());
    // Without options, the id lookup still fails the same way and fills error.
    EXPECT_FALSE(openInstance(p.module(), "org.quolva.none", error));
    EXPECT_NE(error.find("no plug-in with id"), std::string::npos) << error;
    auto uninitialised = openInstance(p.module(), ::kFakeGainId, error, quiet().instance, false);
    ASSERT_TRUE(uninitialised) << error;
    EXPECT_FALSE(uninitialised->isInitialised());
}

// The describe routine on the fake: what the tool's info and the probe print.
TEST(LoadedPlugin, DescribesThePlugIn)
{
    LoadOptions o = quiet();
    o.id = ::kFakeSparseId;
    LoadedPlugin sparse = LoadedPlugin::open(QUOLVA_FAKE_PLUGIN, o);
    ASSERT_TRUE(sparse) << sparse.error();
    const Json doc = describePlugin(sparse.module(), *sparse);
    std::vector<std::string> keys;
    // Keys are read in document order, so the check also fixes their order.
    for (const auto& item : doc.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"module_clap_version", "plugins_in_module", "id", "name", "vendor",
                                              "version", "description", "url", "manual_url", "support_url",
                                              "clap_version", "features", "extensions", "audio_ports"}));
    EXPECT_EQ(doc["plugins_in_module"], Json({::kFakeGainId, ::kFakeSparseId}));
    EXPECT_EQ(doc["name"], "Fake Sparse");
    // The sparse plug-in declares no vendor or features; they print as null, not left out.
    EXPECT_TRUE(doc["vendor"].is_null());
    EXPECT_TRUE(doc["features"].is_null());
    EXPECT_EQ(doc["extensions"]["clap.params"], true);
    EXPECT_EQ(doc["extensions"]["clap.gui"], false);
    // Each of the 14 extensions is listed with true or false, supported or not.
    EXPECT_EQ(doc["extensions"].size(), 14u);
    EXPECT_TRUE(doc["audio_ports"]["inputs"][0]["port_type"].is_null());

    // No id, so the first plug-in, gain, is opened.
    LoadedPlugin gain = LoadedPlugin::open(QUOLVA_FAKE_PLUGIN, quiet());
    ASSERT_TRUE(gain) << gain.error();
    const Json gainDoc = describePlugin(gain.module(), *gain);
    EXPECT_EQ(gainDoc["features"], Json({"audio-effect", "stereo"}));
    EXPECT_EQ(gainDoc["audio_ports"]["outputs"][0]["name"], "Main Out");
    EXPECT_EQ(gainDoc["audio_ports"]["outputs"][0]["port_type"], "stereo");
}

} // namespace
} // namespace quolva::host
