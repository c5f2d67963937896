// The mixer and expression windows over their models: the controls send the
// user's changes to the model and show what the model decided.
#include "support/toolkit_environment.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/log.h>
#include <wx/scrolwin.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "device_fixture.h"
#include "dialogs/expression.h"
#include "dialogs/mixer.h"

namespace cantorello::test {
namespace {

using ::testing::ElementsAre;

const auto *toolkit = ::testing::AddGlobalTestEnvironment(new cantorello::testing::ToolkitEnvironment("dialogs_window_test"));

void moveSlider(wxSlider *slider, int value) {
    slider->SetValue(value);
    wxCommandEvent event(wxEVT_SLIDER, slider->GetId());
    event.SetEventObject(slider);
    event.SetInt(value);
    slider->GetEventHandler()->ProcessEvent(event);
}

void choose(wxChoice *choice, int position) {
    choice->SetSelection(position);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetEventObject(choice);
    event.SetInt(position);
    choice->GetEventHandler()->ProcessEvent(event);
}

class DialogsWindowTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        writeFile(resources() / "guitare.sf2", "RIFF");
        writeFile(resources() / "guitare.txt", "Nylon : 24\r\nSteel : 25\r\n");
        openEngine(R"(fake.programs = { ["guitare.sf2"] = 2 }
                      values = { { name = "volume", defaultValue = 90, help = "loudness" } })");
        for (const char *t : {"score:A", "score:B"}) {
            store_->writeText("/mixer/devicename", "MIDI:Synth", true, t);
            store_->writeInt("/mixer/channel", 1, true, t);
        }
    }
    mixer *makeMixer() {
        auto *m = new mixer(nullptr, engine_, *store_, {"A", "B"}, {"Synth"}, {"Synth"});
        m->reset(true, true);
        clearRecorded();
        return m;
    }
};

TEST_F(DialogsWindowTest, MixerControlsReachTheModelAndShowItsDecisions) {
    mixer *m = makeMixer();
    EXPECT_EQ(m->GetTitle(), "mixer");
    EXPECT_EQ(m->outputChoice(0)->GetStringSelection(), "MIDI:Synth");
    EXPECT_EQ(m->channelChoice(0)->GetStringSelection(), "ch.2");

    moveSlider(m->volumeSlider(0), 90);
    EXPECT_EQ(m->statusLabel()->GetLabel(), "trackVolume1 90");
    EXPECT_THAT(calls("outSetTrackVolume"), ElementsAre("outSetTrackVolume 90 1"));

    // Typing an instrument reaches the track on the same output and channel.
    clearRecorded();
    m->instrumentBox(0)->SetValue("Strings : 48");
    EXPECT_EQ(m->instrumentBox(1)->GetValue(), "Strings : 48");
    EXPECT_THAT(calls("outSetTrackInstrument"), ElementsAre("outSetTrackInstrument \"Strings : 48\" 1"));

    // A new output brings its instruments into the box.
    clearRecorded();
    choose(m->outputChoice(1), 2);
    EXPECT_EQ(m->outputChoice(1)->GetStringSelection(), "SF2:guitare");
    EXPECT_EQ(m->instrumentBox(1)->GetCount(), 2u);
    EXPECT_EQ(m->instrumentBox(1)->GetValue(), "Nylon : 24");
    EXPECT_EQ(m->instrumentBox(0)->GetValue(), "Strings : 48");
    EXPECT_THAT(calls("outTracksClose"), ElementsAre("outTracksClose"));

    // The refresh follows the engine only while the mixer is shown.
    configure("luabass.outSetTrackVolume(20, 1)");
    m->refresh();
    EXPECT_EQ(m->volumeSlider(0)->GetValue(), 90);
    m->Show();
    m->refresh();
    EXPECT_EQ(m->volumeSlider(0)->GetValue(), 20);

    // Closing hides and stores the box.
    m->model().setExtendedChannels(false);
    m->Close();
    EXPECT_FALSE(m->IsShown());
    EXPECT_EQ(store_->readInt("/mixer/extendedchannel", 1, true), 0);
    m->Destroy();
}

TEST_F(DialogsWindowTest, MixerRowsWiderThanTheDialogScrollSideways) {
    // A narrow mixer still lets the performer reach the instrument box at the
    // end of each row: the rows scroll sideways as well as up and down.
    mixer *m = makeMixer();
    m->SetSize(300, 350);
    m->Show();
    m->Layout();
    wxYield();
    auto *panel = dynamic_cast<wxScrolledWindow *>(m->instrumentBox(0)->GetParent());
    ASSERT_NE(panel, nullptr);
    ASSERT_GT(panel->GetVirtualSize().x, panel->GetClientSize().x) << "the rows fit: nothing to show";
    panel->Scroll(panel->GetVirtualSize().x, 0);
    const wxRect box = m->instrumentBox(0)->GetRect();
    EXPECT_LE(box.GetRight(), panel->GetClientSize().x);
    EXPECT_GE(box.GetLeft(), 0);
    m->Destroy();
}

// The mixer opens wide enough to show a whole row, the instrument box at
// its end included, whatever size it opened at before.
TEST_F(DialogsWindowTest, TheMixerOpensShowingAWholeRow) {
    const std::string output = "An electronic piano with a rather long port name";
    store_->writeText("/mixer/devicename", "MIDI:" + output, true, "score:A");
    auto *m = new mixer(nullptr, engine_, *store_, {"A"}, {output}, {output});
    m->restorePlace();  // the default place, 500 x 350
    m->Show();
    wxYield();
    auto *panel = dynamic_cast<wxScrolledWindow *>(m->instrumentBox(0)->GetParent());
    ASSERT_NE(panel, nullptr);
    const wxRect box = m->instrumentBox(0)->GetRect();
    EXPECT_GT(box.GetLeft(), 400) << "the row is wider than the default size";
    EXPECT_LE(box.GetRight(), panel->GetClientSize().x);
    m->Destroy();
}

TEST_F(DialogsWindowTest, PlaceAndVisibilityComeFromTheSettings) {
    store_->writeInt("/mixer/x", 40);
    store_->writeInt("/mixer/y", 50);
    store_->writeInt("/mixer/width", 720);  // wider than a row: kept
    store_->writeInt("/mixer/height", 300);
    store_->writeInt("/mixer/visible", 1);
    mixer *m = makeMixer();
    m->restorePlace();
    EXPECT_TRUE(m->IsShown());
    EXPECT_EQ(m->GetSize(), wxSize(720, 300));
    m->SetSize(480, 320);
    m->storePlace();
    EXPECT_EQ(store_->readInt("/mixer/width", 0), 480);
    m->Destroy();

    store_->writeInt("/expression/width", 50);  // too narrow: left alone
    auto *e = new expression(nullptr, engine_, *store_);
    const wxSize fitted = e->GetSize();
    e->restorePlace();
    EXPECT_FALSE(e->IsShown());
    EXPECT_EQ(e->GetSize(), fitted);
    e->Destroy();
}

TEST_F(DialogsWindowTest, ExpressionSliderStoresAndHandsOver) {
    auto *e = new expression(nullptr, engine_, *store_);
    EXPECT_EQ(e->GetTitle(), "Expression");
    EXPECT_EQ(e->slider(0)->GetValue(), 90);
    EXPECT_TRUE(e->slider(0)->HasFlag(wxSL_VALUE_LABEL)) << "the value shows beside its slider";
    moveSlider(e->slider(0), 70);
    EXPECT_EQ(e->statusLabel()->GetLabel(), "volume 70 ");
    EXPECT_EQ(store_->readInt("/expression/value_", 0, false, "volume"), 70);
    EXPECT_EQ(engine_.tableGet("values", -1, "volume").number, 70);

    configure("values.volume = 5");
    e->Show();
    e->refresh();
    EXPECT_EQ(e->slider(0)->GetValue(), 5);
    EXPECT_EQ(store_->readInt("/expression/value_", 0, false, "volume"), 70);
    e->Destroy();
}

}  // namespace
}  // namespace cantorello::test
