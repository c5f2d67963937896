/*
 * Checks how the script's "values" table becomes the rows of an expression_model, and how a value
 * moves between the row, its stored setting and the script. Building the model settles each value
 * from the setting or the default, stores it and hands it to the script. Moving a slider does the
 * same for one row, while a refresh goes the other way and only reads from the script. Tests
 * therefore write settings before they build the model, and clear the recorded calls after it when
 * only later ones matter.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device_fixture.h"
#include "dialogs/expression_model.h"

namespace cantorello::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ExpressionTest : public DeviceTest {
protected:
    // Two values of the script, the second without a help.
    void openWithValues(const std::string &values =
                            R"(values = { { name = "volume", help = "loudness", defaultValue = 90 },
                                          { name = "vol", defaultValue = 20 } })") {
        openEngine(values);
    }
    // The fallback of -1 lies outside the slider range, so a value that was never stored cannot
    // pass for a real one.
    int stored(const std::string &name) { return store_->readInt("/expression/value_", -1, false, name); }
    // Reads the field called name from the same "values" table that lists the entries, which is
    // where the model puts the current number.
    int scriptValue(const std::string &name) { return engine_.tableGet("values", -1, name).number; }
};

TEST_F(ExpressionTest, AValueNeverMovedStartsAtTheScriptsDefaultAndIsStoredAtOnce) {
    openWithValues();
    expression_model model(engine_, *store_);
    ASSERT_EQ(model.values().size(), 2u);
    EXPECT_EQ(model.values()[0].name, "volume");
    EXPECT_EQ(model.values()[0].help, "loudness");
    EXPECT_EQ(model.values()[1].help, "");
    EXPECT_EQ(model.values()[0].value, 90);
    EXPECT_EQ(model.values()[1].value, 20);
    EXPECT_EQ(stored("volume"), 90);
    EXPECT_EQ(stored("vol"), 20);
    // Handed over: stored under the name, then the value's function.
    EXPECT_EQ(scriptValue("volume"), 90);
    // The calls come in the order of the table, one for each value.
    EXPECT_THAT(calledFunctions(), ElementsAre("callFunction volume 90", "callFunction vol 20"));
}

TEST_F(ExpressionTest, AStoredValueWinsAndIsHandedTwiceAfterARestart) {
    openWithValues();
    // Written before the model exists, so its constructor finds them and the defaults 90 and 20
    // are not used. The 500 is brought down to 127.
    store_->writeInt("/expression/value_", 33, false, "volume");
    store_->writeInt("/expression/value_", 500, false, "vol");  // out of range
    expression_model model(engine_, *store_);
    EXPECT_EQ(model.values()[0].value, 33);
    EXPECT_EQ(model.values()[1].value, 127);
    // Hands over both values again although nothing moved, so four calls are recorded: two from
    // the constructor and two from here.
    model.reapply();
    EXPECT_THAT(calledFunctions(), ElementsAre("callFunction volume 33", "callFunction vol 127",
                                               "callFunction volume 33", "callFunction vol 127"));
    EXPECT_EQ(scriptValue("volume"), 33);
}

TEST_F(ExpressionTest, TheSliderStoresAndHandsOverAndTheRefreshFollowsTheScript) {
    openWithValues();
    expression_model model(engine_, *store_);
    // Drops the two calls of the constructor, leaving only the one made by the slider.
    clearRecorded();
    EXPECT_EQ(model.sliderMoved(1, 70), "vol 70 ");
    EXPECT_EQ(stored("vol"), 70);
    EXPECT_EQ(scriptValue("vol"), 70);
    EXPECT_THAT(calledFunctions(), ElementsAre("callFunction vol 70"));

    // The result tells whether a row changed: false while script and rows agree, true once after
    // the script sets 12, then false again because the row has taken it over.
    EXPECT_FALSE(model.refresh());
    configure("values.volume = 12");
    EXPECT_TRUE(model.refresh());
    EXPECT_EQ(model.values()[0].value, 12);
    EXPECT_FALSE(model.refresh());
    EXPECT_EQ(stored("volume"), 90);  // the refresh stores nothing
}

TEST_F(ExpressionTest, TwoValuesWithOneNameShareOneSetting) {
    openWithValues(R"(values = { { name = "speed", defaultValue = 10 }, { name = "speed", defaultValue = 50 } })");
    expression_model model(engine_, *store_);
    // The first one stores its default; the second finds it stored.
    EXPECT_EQ(stored("speed"), 10);
    // Its own default of 50 is not used, because the first row has already stored 10 under the
    // shared name.
    EXPECT_EQ(model.values()[1].value, 10);
    model.sliderMoved(0, 77);
    // A second model reads the settings afresh, which shows that the one move reached both rows.
    expression_model again(engine_, *store_);
    EXPECT_EQ(again.values()[0].value, 77);
    EXPECT_EQ(again.values()[1].value, 77);
}

TEST_F(ExpressionTest, AMissingDefaultKeepsWhatThePreviousValueHad) {
    openWithValues(R"(values = { { name = "first" }, { name = "second", defaultValue = 40 },
                                 { name = "third", defaultValue = "loud" } })");
    expression_model model(engine_, *store_);
    // No default has been seen yet, so the first row starts at 0. The third has a text where a
    // number belongs, which counts as missing, and it keeps the 40 of the row before it.
    EXPECT_EQ(model.values()[0].value, 0);
    EXPECT_EQ(model.values()[1].value, 40);
    EXPECT_EQ(model.values()[2].value, 40);
}

TEST_F(ExpressionTest, NoValuesTableGivesNoRows) {
    // Without the table the model must still be usable: both calls below find no rows, and nothing
    // reaches the script.
    openEngine("values = nil");
    expression_model model(engine_, *store_);
    EXPECT_THAT(model.values(), IsEmpty());
    model.reapply();
    EXPECT_FALSE(model.refresh());
    EXPECT_THAT(calledFunctions(), IsEmpty());
}

TEST_F(ExpressionTest, ExportAndImportEachValueFromItsOwnLine) {
    openWithValues();
    expression_model model(engine_, *store_);
    model.sliderMoved(0, 100);
    std::vector<std::string> lines;
    model.exportLines(lines);
    EXPECT_THAT(lines, ElementsAre("/expression/value_/volume=100", "/expression/value_/vol=20"));

    // The lines are in the opposite order to the rows, and "vol" is also the beginning of
    // "volume", so each value has to be found by its whole name.
    model.importLines({"/expression/value_/vol=5", "/expression/value_/volume=6"});
    EXPECT_EQ(stored("volume"), 6);
    EXPECT_EQ(stored("vol"), 5);
    // A value without a line keeps what it had: "vol" stays at 5.
    model.importLines({"/expression/value_/volume=7"});
    EXPECT_EQ(stored("volume"), 7);
    EXPECT_EQ(stored("vol"), 5);
}

}  // namespace
}  // namespace cantorello::test
