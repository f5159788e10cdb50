// The image button in a real window under X: held and released faces as the
// screen shows them, generated pressed faces, plain faces for missing
// pictures, transparency over the parent's background, caption layout and
// clicks from a real mouse.
// log4cplus before wx (wx defines UNICODE).
#include "platform/Log.h"

#include <log4cplus/configurator.h>

#include "brenvolt/ui/ImageButton.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/uiaction.h>
#include <wx/wx.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "brenvolt/core/ImageButtonMath.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

// Readable colours in failure messages (found by argument lookup).
void PrintTo(const wxColour& c, std::ostream* os) {
  *os << "RGB(" << int(c.Red()) << "," << int(c.Green()) << "," << int(c.Blue()) << ")";
}

namespace {

// One wx application for the whole test program.
class WxEnvironment : public ::testing::Environment {
 public:
  // gtest runs this once before the tests, and a fatal failure here keeps them from running. The
  // order matters: the application object has to exist before wxEntryStart, and the image handlers
  // before any picture is saved or loaded. No main loop is ever entered; Pump does its work.
  void SetUp() override {
    // Static storage, because wxEntryStart takes argc by reference and the toolkit may use the
    // argument array for as long as the application lives.
    static int argc = 1;
    static char name[] = "ui_image_button_test";
    static char* argv[] = {name, nullptr};
    logging::Initialize();
    log4cplus::BasicConfigurator().configure();
    log4cplus::Logger::getRoot().setLogLevel(log4cplus::WARN_LOG_LEVEL);
    // Set first, so that wxEntryStart finds a GUI application instead of making a default one. wx
    // owns the object from here on, and wxEntryCleanup deletes it.
    wxApp::SetInstance(new wxApp);
    ASSERT_TRUE(wxEntryStart(argc, argv)) << "no display";
    wxTheApp->CallOnInit();
    // The PNG handler is needed by every picture test: without it SaveFile fails for the files
    // that SaveSolid and SaveHalfTransparent write.
    wxInitAllImageHandlers();
    // Nothing may open a message box in a test run: logs go to stderr and
    // asserts fail the test.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxSetAssertHandler([](const wxString& file, int line, const wxString&, const wxString& cond,
                          const wxString& msg) {
      // Non-fatal on purpose: the handler returns to wx, the code that asserted goes on, and the
      // running test is marked as failed.
      ADD_FAILURE() << "wx assert " << file << ":" << line << " " << cond << " " << msg;
    });
  }
  void TearDown() override { wxEntryCleanup(); }
};
// The variable exists only for its initializer, which registers the environment before the tests
// are run. gtest takes ownership of the object, so it must not be deleted here.
const auto* const g_wxEnvironment = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

// Stands in for the main loop: window creation, painting and mouse input take effect only while
// events are dispatched. The body runs at least once, even for 0 ms, and the short sleep gives the
// X server time to deliver what follows from the previous pass.
void Pump(int ms = 60) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    wxTheApp->ProcessPendingEvents();
    wxYield();
    wxMilliSleep(5);
  } while (std::chrono::steady_clock::now() < end);
}

// Counts the wx log records that reach the active target while it lives.
class LogCounter : public wxLog {
 public:
  // SetActiveTarget hands back the former target without deleting it. It is kept and put back in
  // the destructor, so counters must end in the reverse order of their creation.
  LogCounter() : previous_(wxLog::SetActiveTarget(this)) {}
  ~LogCounter() override { wxLog::SetActiveTarget(previous_); }
  int count = 0;

 protected:
  // Only counts; the record is not passed on to the previous target, so it does not show up on
  // stderr while a counter is active.
  void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override { ++count; }

 private:
  wxLog* previous_;
};

// One colour over the whole picture, so stretching it to a button's size changes no pixel, and PNG
// is lossless: tests can compare colours exactly. A failed save ends this helper only, since
// ASSERT_TRUE returns from the function it stands in.
void SaveSolid(const fs::path& p, const wxColour& c, int w = 60, int h = 30) {
  wxImage img(w, h);
  img.SetRGB(wxRect(0, 0, w, h), c.Red(), c.Green(), c.Blue());
  ASSERT_TRUE(img.SaveFile(p.string(), wxBITMAP_TYPE_PNG)) << p;
}

// Left half fully transparent, right half opaque `c`.
void SaveHalfTransparent(const fs::path& p, const wxColour& c, int w = 60, int h = 30) {
  wxImage img(w, h);
  img.SetRGB(wxRect(0, 0, w, h), c.Red(), c.Green(), c.Blue());
  // The alpha channel has to be allocated before SetAlpha may be called.
  img.InitAlpha();
  // With the default width of 60, columns 0 to 29 get alpha 0 and columns 30 to 59 get 255. The
  // RGB values are the same in both halves, so only alpha tells them apart.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.SetAlpha(x, y, x < w / 2 ? 0 : 255);
  ASSERT_TRUE(img.SaveFile(p.string(), wxBITMAP_TYPE_PNG)) << p;
}

// Alpha is dropped: a fully transparent pixel still reports its stored RGB.
wxColour PixelOf(const wxImage& img, int x, int y) { return wxColour(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y)); }

// What the window shows, read back from the X server. (A screen device
// context keeps an old copy of the root window under GTK 3; the window's own
// client context reads the current pixels.)
wxImage Grab(wxWindow* w) {
  const wxSize size = w->GetClientSize();
  wxBitmap bmp(size.x, size.y, 24);
  wxMemoryDC mem(bmp);
  wxClientDC window(w);
  mem.Blit(0, 0, size.x, size.y, &window, 0, 0);
  // The bitmap is released from the device context before it is read, because a bitmap should not
  // be converted while it is still selected.
  mem.SelectObject(wxNullBitmap);
  return bmp.ConvertToImage();
}

// Bounding rows of the pixels that differ from `background`.
struct Rows {
  // Both stay -1 when no pixel differs from the background.
  int top = -1, bottom = -1;
};
Rows InkRows(const wxImage& img, const wxColour& background) {
  Rows r;
  for (int y = 0; y < img.GetHeight(); ++y)
    for (int x = 0; x < img.GetWidth(); ++x)
      if (PixelOf(img, x, y) != background) {
        // The first row with ink fixes the top, and each later one moves the bottom down. One
        // differing pixel settles a row, hence the break. The comparison is exact, so faint
        // antialiased edges count as ink too.
        if (r.top < 0) r.top = y;
        r.bottom = y;
        break;
      }
  return r;
}

// Exact matches only: the blended edge pixels of antialiased text are not counted, just the fully
// covered ones.
int CountColour(const wxImage& img, const wxColour& c) {
  int n = 0;
  for (int y = 0; y < img.GetHeight(); ++y)
    for (int x = 0; x < img.GetWidth(); ++x)
      if (PixelOf(img, x, y) == c) ++n;
  return n;
}

// Three clearly different colours, so that one sampled pixel tells whether the normal picture, the
// pressed picture or the parent's background is showing.
const wxColour kNormal(40, 120, 200);
const wxColour kPressed(200, 60, 40);
const wxColour kPanel(240, 240, 240);

class ImageButtonWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = new wxFrame(nullptr, wxID_ANY, wxS("image button"), wxPoint(40, 40), wxSize(500, 360));
    panel_ = new wxPanel(frame_);
    panel_->SetBackgroundColour(kPanel);
    frame_->Show();
    // The window has to be mapped and painted before a test reads pixels from it or sends it the
    // mouse.
    Pump(150);
  }
  void TearDown() override {
    // Destroy only schedules a top-level window for deletion. The pump afterwards lets it happen,
    // taking the panel and the buttons along, before the next test opens its own frame in the same
    // place.
    frame_->Destroy();
    Pump(30);
  }

  // The panel owns the button, so tests never delete it. Each button made here adds to the same
  // clicks_ counter.
  CRoundButton2* MakeButton(const wxPoint& pos, const wxSize& size, const wxString& label = wxString()) {
    auto* b = new CRoundButton2(panel_, wxID_HIGHEST + 1, label, pos, size);
    b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ++clicks_; });
    return b;
  }

  testsupport::TempDir dir_{"image_button"};
  wxFrame* frame_ = nullptr;
  wxPanel* panel_ = nullptr;
  int clicks_ = 0;
};

TEST_F(ImageButtonWindow, HeldButtonShowsItsPressedFaceAndReleasedTheNormalOne) {
  SaveSolid(dir_.path() / "btn.png", kNormal);
  SaveSolid(dir_.path() / "btn_.png", kPressed);
  CRoundButton2* b = MakeButton(wxPoint(30, 30), wxSize(200, 80));
  // Only btn.png is named. The pressed picture comes from the file beside it with an underscore
  // before the extension, btn_.png.
  b->LoadImages((dir_.path() / "btn.png").wstring());
  b->Refresh();
  // Beside it, for the screenshot, a button with the program's own round face.
  auto* real = new CRoundButton2(panel_, wxID_ANY, wxS("Settings"), wxPoint(260, 52), wxSize(180, 36));
  real->LoadImages((testsupport::SourceDir() / "res" / "button" / "btn_round.png").wstring());
  EXPECT_TRUE(real->GetNormalImage()) << "the committed picture loads";
  real->SetTextColor(*wxWHITE);
  real->SetFont(MakeLogFont(20, 0, wxS("Liberation Sans")));
  real->Refresh();
  Pump();
  EXPECT_EQ(PixelOf(Grab(b), 100, 40), kNormal);
  EXPECT_EQ(b->GetShownHalf(), 0);

  wxUIActionSimulator sim;
  // Simulated input goes through the X server, so it needs screen coordinates, and a pump before
  // its effect can be checked. The point is the middle of the 200 by 80 button.
  sim.MouseMove(b->ClientToScreen(wxPoint(100, 40)));
  Pump();
  sim.MouseDown();
  Pump(150);
  EXPECT_TRUE(b->IsHeld());
  EXPECT_EQ(b->GetShownHalf(), 1);
  const wxImage held = Grab(b);
  EXPECT_EQ(PixelOf(held, 100, 40), kPressed);
  EXPECT_EQ(PixelOf(held, 2, 2), kPressed) << "the pressed picture fills the whole button";
  Grab(panel_).SaveFile((testsupport::ArtifactDir() / "ui_image_button_held.png").string(), wxBITMAP_TYPE_PNG);
  EXPECT_EQ(clicks_, 0) << "a click happens on release, not on press";

  sim.MouseUp();
  Pump(150);
  EXPECT_FALSE(b->IsHeld());
  EXPECT_EQ(b->GetShownHalf(), 0);
  EXPECT_EQ(PixelOf(Grab(b), 100, 40), kNormal);
  EXPECT_EQ(clicks_, 1);
}

TEST_F(ImageButtonWindow, DoubleClickCountsAsTwoClicks) {
  CRoundButton2* b = MakeButton(wxPoint(30, 30), wxSize(160, 60), wxS("Done"));
  Pump();
  wxUIActionSimulator sim;
  sim.MouseMove(b->ClientToScreen(wxPoint(80, 30)));
  Pump();
  sim.MouseDblClick();
  Pump(200);
  EXPECT_EQ(clicks_, 2) << "a real double click";

  // The same with the event orders of the toolkits: one reports the second
  // press as a press and a double click, the other as a double click only.
  auto send = [b](wxEventType type) {
    // Delivers the event straight to the button's handler. ProcessEvent returns after handling it,
    // so clicks_ can be checked without a pump.
    wxMouseEvent e(type);
    e.SetPosition(wxPoint(80, 30));
    e.SetEventObject(b);
    b->GetEventHandler()->ProcessEvent(e);
  };
  clicks_ = 0;
  // The second press arrives twice here, as a press and as a double click, yet may count only
  // once: two releases, two clicks.
  for (wxEventType t : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DOWN, wxEVT_LEFT_DCLICK, wxEVT_LEFT_UP}) send(t);
  EXPECT_EQ(clicks_, 2);
  clicks_ = 0;
  // Here the double click is the only sign of the second press, so it has to count as a press or
  // its release would give no click.
  for (wxEventType t : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_LEFT_UP}) send(t);
  EXPECT_EQ(clicks_, 2);
  Pump();
}

TEST_F(ImageButtonWindow, ReleasedOutsideTheButtonIsNoClick) {
  CRoundButton2* b = MakeButton(wxPoint(30, 30), wxSize(160, 60), wxS("Print"));
  Pump();
  wxUIActionSimulator sim;
  sim.MouseMove(b->ClientToScreen(wxPoint(80, 30)));
  Pump();
  sim.MouseDown();
  Pump(100);
  EXPECT_TRUE(b->IsHeld());
  // Outside the 160 by 60 button but still over the panel, which puts it at (330, 230) there.
  sim.MouseMove(b->ClientToScreen(wxPoint(300, 200)));
  Pump(100);
  EXPECT_FALSE(b->IsHeld()) << "dragged off, the button shows its normal face";
  sim.MouseUp();
  Pump(100);
  EXPECT_EQ(clicks_, 0);
}

TEST_F(ImageButtonWindow, MissingPressedFileGivesTheGeneratedPressedFace) {
  SaveSolid(dir_.path() / "only.png", kNormal);
  CRoundButton2* b = MakeButton(wxPoint(30, 30), wxSize(120, 50));
  b->LoadImages((dir_.path() / "only.png").wstring());
  ASSERT_TRUE(b->GetPressedImage());
  // Computed with the same function the button's code is meant to use: this checks that the
  // conversion is applied to each channel, not the formula itself.
  const wxColour expected(imagebutton::PressedChannel(kNormal.Red()), imagebutton::PressedChannel(kNormal.Green()),
                          imagebutton::PressedChannel(kNormal.Blue()));
  // Face 0 is the normal half and face 1 the pressed one. GetFace gives the composed picture
  // itself, so nothing needs to reach the screen first.
  EXPECT_EQ(PixelOf(b->GetFace(1).ConvertToImage(), 60, 25), expected);
  EXPECT_EQ(PixelOf(b->GetFace(0).ConvertToImage(), 60, 25), kNormal);

  // Alpha survives the generation untouched.
  SaveHalfTransparent(dir_.path() / "alpha.png", kNormal);
  ButtonPicture normal = CRoundButton2::LoadPicture((dir_.path() / "alpha.png").wstring());
  ASSERT_TRUE(normal && normal->HasAlpha());
  ButtonPicture pressed = CRoundButton2::MakePressedImage(normal);
  ASSERT_TRUE(pressed && pressed->HasAlpha());
  // Column 5 lies in the transparent half of the 60 pixel wide picture, column 55 in the opaque
  // half.
  EXPECT_EQ(pressed->GetAlpha(5, 5), 0);
  EXPECT_EQ(pressed->GetAlpha(55, 5), 255);
  EXPECT_EQ(pressed->GetRed(55, 5), imagebutton::PressedChannel(kNormal.Red()));
  // The normal picture is not changed by making its pressed one.
  EXPECT_EQ(normal->GetRed(55, 5), kNormal.Red());

  // A pressed picture that is unusable is replaced as well.
  b->SetImages(normal, std::make_shared<wxImage>());
  // The pointer handed in was not null but held an image without data, so a null check alone would
  // not be enough to trigger the replacement.
  ASSERT_TRUE(b->GetPressedImage() && b->GetPressedImage()->IsOk());
  EXPECT_EQ(b->GetPressedImage()->GetRed(55, 5), imagebutton::PressedChannel(kNormal.Red()));
}

TEST_F(ImageButtonWindow, MissingOrBrokenPictureDrawsPlainWithoutAnyMessage) {
  testsupport::WriteFile(dir_.path() / "broken.png", "this is not a picture");
  LogCounter logs;
  // Three ways to have no picture: no such file, a file that cannot be decoded, and an empty path.
  // Each gives a null pointer, and none may log anything.
  EXPECT_EQ(CRoundButton2::LoadPicture((dir_.path() / "absent.png").wstring()), nullptr);
  EXPECT_EQ(CRoundButton2::LoadPicture((dir_.path() / "broken.png").wstring()), nullptr);
  EXPECT_EQ(CRoundButton2::LoadPicture(L""), nullptr);

  CRoundButton2* b = MakeButton(wxPoint(30, 30), wxSize(160, 60), wxS("Close"));
  b->SetTextColor(*wxWHITE);
  b->LoadImages((dir_.path() / "broken.png").wstring());
  EXPECT_FALSE(b->GetNormalImage());
  b->Refresh();
  Pump();
  EXPECT_EQ(logs.count, 0) << "no wx log record, so no message box";
  // A plain face: dark behind a white caption, darker when held, and not the
  // panel's colour (the button stays visible).
  const wxImage normal = b->GetFace(0).ConvertToImage();
  const wxImage held = b->GetFace(1).ConvertToImage();
  // Far enough left to miss the centred caption, so the sample is the face's own colour.
  const wxColour n = PixelOf(normal, 10, 30), h = PixelOf(held, 10, 30);
  EXPECT_NE(n, kPanel);
  EXPECT_FALSE(imagebutton::IsLightColour(n.Red(), n.Green(), n.Blue()));
  // The sum of the three channels serves as the measure of brightness.
  EXPECT_LT(h.Red() + h.Green() + h.Blue(), n.Red() + n.Green() + n.Blue());
  EXPECT_GT(CountColour(normal, *wxWHITE), 0) << "the caption is still drawn";
  EXPECT_EQ(PixelOf(Grab(b), 10, 30), n);
}

TEST_F(ImageButtonWindow, TransparentPartsShowTheBackgroundTheParentGives) {
  SaveHalfTransparent(dir_.path() / "round.png", kNormal);
  CRoundButton2* b = MakeButton(wxPoint(40, 20), wxSize(120, 50));
  b->LoadImages((dir_.path() / "round.png").wstring());

  // Without being told, the parent's background colour.
  EXPECT_EQ(PixelOf(b->GetFace(0).ConvertToImage(), 10, 25), kPanel);
  EXPECT_EQ(PixelOf(b->GetFace(0).ConvertToImage(), 100, 25), kNormal);

  // A colour.
  b->SetParentBackground(wxColour(0x3B, 0x3B, 0x3B));
  // No Refresh in between: unlike a new caption, a new background is already in the next face that
  // is asked for.
  EXPECT_EQ(PixelOf(b->GetFace(0).ConvertToImage(), 10, 25), wxColour(0x3B, 0x3B, 0x3B));
  EXPECT_EQ(PixelOf(b->GetFace(1).ConvertToImage(), 10, 25), wxColour(0x3B, 0x3B, 0x3B));

  // The parent's painted client area: the part under the button is used.
  wxBitmap back(400, 300, 24);
  {
    // The inner block ends the device context, and with it the selection of the bitmap, before the
    // bitmap is handed to the button.
    wxMemoryDC dc(back);
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(250, 200, 0)));
    dc.DrawRectangle(40, 20, 30, 50);  // under the button's left edge
    dc.SetBrush(wxBrush(wxColour(0, 180, 90)));
    dc.DrawRectangle(70, 20, 30, 50);
  }
  b->SetParentBackground(back);
  b->Refresh();
  Pump();
  const wxImage face = b->GetFace(0).ConvertToImage();
  // The button stands at x = 40, so face column 10 is column 50 of the parent, inside the first
  // rectangle (40 to 69). Column 40 is parent column 80, inside the second (70 to 99).
  EXPECT_EQ(PixelOf(face, 10, 25), wxColour(250, 200, 0));
  EXPECT_EQ(PixelOf(face, 40, 25), wxColour(0, 180, 90));
  EXPECT_EQ(PixelOf(face, 100, 25), kNormal);
  const wxImage shown = Grab(b);
  EXPECT_EQ(PixelOf(shown, 10, 25), wxColour(250, 200, 0));

  // Moved, the button takes its background from the new place.
  b->Move(wxPoint(100, 20));
  b->Refresh();
  // Now column 10 is parent column 110, right of both rectangles, where the bitmap was only
  // cleared to black.
  EXPECT_EQ(PixelOf(b->GetFace(0).ConvertToImage(), 10, 25), *wxBLACK);
}

TEST_F(ImageButtonWindow, CaptionChangeShowsOnlyAfterRefresh) {
  SaveSolid(dir_.path() / "b.png", kNormal);
  CRoundButton2* b = MakeButton(wxPoint(30, 30), wxSize(200, 80), wxS("1"));
  b->LoadImages((dir_.path() / "b.png").wstring());
  b->SetFont(MakeLogFont(30, 700, wxS("Liberation Sans")));
  b->SetTextColor(*wxWHITE);
  const int before = CountColour(b->GetFace(0).ConvertToImage(), *wxWHITE);
  b->SetLabel(wxS("WWWWWW"));
  // The face is kept once it is built, so the new label leaves the count unchanged until Refresh
  // has it drawn again.
  EXPECT_EQ(CountColour(b->GetFace(0).ConvertToImage(), *wxWHITE), before);
  b->Refresh();
  EXPECT_GT(CountColour(b->GetFace(0).ConvertToImage(), *wxWHITE), before * 3);
  // A size change rebuilds by itself: an old face stretched to a new size would be wrong.
  b->SetSize(wxSize(260, 90));
  Pump();
  EXPECT_EQ(b->GetFace(0).GetSize(), wxSize(260, 90));
}

TEST_F(ImageButtonWindow, TextColourAppliesToBothHalves) {
  SaveSolid(dir_.path() / "b.png", kNormal);
  SaveSolid(dir_.path() / "b_.png", kPressed);
  CRoundButton2* b = MakeButton(wxPoint(30, 30), wxSize(220, 80), wxS("MMMM"));
  b->LoadImages((dir_.path() / "b.png").wstring());
  b->SetFont(MakeLogFont(40, 700, wxS("Liberation Sans")));
  const wxColour yellow(255, 230, 0);
  EXPECT_TRUE(b->SetTextColor(yellow));
  EXPECT_EQ(b->GetTextColor(0), yellow);
  EXPECT_EQ(b->GetTextColor(1), yellow);
  // The exact colour must appear in quantity, so a few stray pixels would not pass.
  EXPECT_GT(CountColour(b->GetFace(0).ConvertToImage(), yellow), 50);
  EXPECT_GT(CountColour(b->GetFace(1).ConvertToImage(), yellow), 50);
  EXPECT_FALSE(b->SetFont(wxNullFont)) << "no font: refused";
}

TEST_F(ImageButtonWindow, CaptionModesPlaceTheCaption) {
  SaveSolid(dir_.path() / "key.png", kNormal);
  // The line break in the caption is what tells the modes apart: the top and block modes keep two
  // lines, the bottom mode puts everything on one.
  CRoundButton2* b = MakeButton(wxPoint(30, 30), wxSize(200, 160), wxS("Clear\nAll"));
  b->LoadImages((dir_.path() / "key.png").wstring());
  b->SetFont(MakeLogFont(24, 700, wxS("Liberation Sans")));
  b->SetTextColor(*wxWHITE);

  b->SetCaptionMode(imagebutton::kCaptionTop);
  b->Refresh();
  // The face is one solid colour, so the rows that differ from it are the rows of the caption.
  const Rows top = InkRows(b->GetFace(0).ConvertToImage(), kNormal);
  EXPECT_GE(top.top, 0);
  EXPECT_LT(top.top, 12) << "mode 1 starts at the top";
  EXPECT_GT(top.bottom - top.top, 30) << "two lines";

  b->SetCaptionMode(imagebutton::kCaptionBottom);
  b->Refresh();
  const Rows bottom = InkRows(b->GetFace(0).ConvertToImage(), kNormal);
  // The button is 160 high, so its last row is 159 and the caption has to end within the lowest 14
  // rows.
  EXPECT_GT(bottom.bottom, 145) << "mode 2 sits at the bottom";
  EXPECT_LT(bottom.bottom - bottom.top, 30) << "on one line";

  b->SetCaptionMode(imagebutton::kCaptionBlock);
  b->Refresh();
  const Rows centre = InkRows(b->GetFace(0).ConvertToImage(), kNormal);
  EXPECT_GT(centre.bottom - centre.top, 30) << "two lines";
  // The middle of 160 rows is 80; the tolerance leaves room for the font's uneven space above and
  // below the letters.
  EXPECT_NEAR((centre.top + centre.bottom) / 2, 80, 8) << "centred vertically";
}

TEST_F(ImageButtonWindow, IconAndCornerTextsAreDrawnOnBothHalves) {
  SaveSolid(dir_.path() / "b.png", kNormal);
  CRoundButton2* b = MakeButton(wxPoint(30, 30), wxSize(200, 80), wxS("Go"));
  b->LoadImages((dir_.path() / "b.png").wstring());
  wxImage red(20, 20);
  red.SetRGB(wxRect(0, 0, 20, 20), 255, 0, 0);
  b->SetIcon(wxBitmap(red), imagebutton::kIconLeft);
  b->SetTextColor(*wxWHITE);
  b->SetCornerTop(wxS("88"));
  b->Refresh();
  for (int half = 0; half < 2; ++half) {
    const wxImage face = b->GetFace(half).ConvertToImage();
    // Left side: 15 from the edge, centred vertically.
    EXPECT_EQ(PixelOf(face, 25, 40), *wxRED) << "half " << half;
    EXPECT_NE(PixelOf(face, 10, 40), *wxRED) << "half " << half;
    // Something light drawn in the top-right corner.
    int light = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 160; x < 200; ++x) {
        const wxColour c = PixelOf(face, x, y);
        // The face itself has red 40 and green 120, and its pressed version must not count either,
        // so only caption ink passes both limits. Blended edge pixels are let in because small
        // text may have few pure white ones.
        if (c.Red() > 150 && c.Green() > 150) ++light;
      }
    EXPECT_GT(light, 3) << "corner text in half " << half;
  }
}

TEST_F(ImageButtonWindow, ForcedStateShowsThatHalfWhateverTheMouse) {
  SaveSolid(dir_.path() / "b.png", kNormal);
  SaveSolid(dir_.path() / "b_.png", kPressed);
  CRoundButton2* b = MakeButton(wxPoint(30, 30), wxSize(120, 50));
  b->LoadImages((dir_.path() / "b.png").wstring());
  // 0 or 1 would pin a half; -1, further down, hands the choice back to the mouse state.
  b->SetForcedState(1);
  b->Refresh();
  Pump();
  EXPECT_EQ(b->GetShownHalf(), 1);
  EXPECT_EQ(PixelOf(Grab(b), 60, 25), kPressed);
  b->SetForcedState(-1);
  b->Refresh();
  Pump();
  EXPECT_EQ(PixelOf(Grab(b), 60, 25), kNormal);
}

TEST_F(ImageButtonWindow, PathsWithBackslashesAreFound) {
  fs::create_directories(dir_.path() / "res");
  SaveSolid(dir_.path() / "res" / "key.png", kNormal);
  // The paths below are relative, so the working directory has to be the folder that holds res.
  testsupport::ScopedCwd cwd(dir_.path());
  // On Linux a backslash is an ordinary character in a file name, so the file is found only if the
  // separators are converted first.
  EXPECT_TRUE(CRoundButton2::LoadPicture(L"res\\key.png"));
  EXPECT_TRUE(CRoundButton2::LoadPicture(L".\\res\\key.png"));
}

TEST(MakeLogFont, HeightIsTheCellHeight) {
  for (int h : {16, 20, 28, 34, 48}) {
    const wxFont font = MakeLogFont(h, 700, wxS("Liberation Sans"));
    ASSERT_TRUE(font.IsOk());
    EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_BOLD);
    // A memory device context needs a valid bitmap before it can measure text; one pixel is
    // enough, as nothing is drawn.
    wxBitmap probe(1, 1);
    wxMemoryDC dc(probe);
    dc.SetFont(font);
    // The requested height is an upper limit for the whole line cell, not the size of the letters.
    // For 20, the measured height may be 17 to 20, and 16 to 20 for the CJK font.
    EXPECT_LE(dc.GetCharHeight(), h) << h;
    EXPECT_GE(dc.GetCharHeight(), h - 3) << h;
    dc.SetFont(MakeLogFont(h, 0, wxS("Noto Sans CJK SC")));
    EXPECT_LE(dc.GetCharHeight(), h) << "CJK " << h;
    EXPECT_GE(dc.GetCharHeight(), h - 4) << "CJK " << h;
  }
  // Weight 0 means no particular weight and gives a normal font, while 700 above gives bold. A
  // height of 0 must still yield a usable font.
  EXPECT_EQ(MakeLogFont(20, 0, wxS("Liberation Sans")).GetWeight(), wxFONTWEIGHT_NORMAL);
  EXPECT_TRUE(MakeLogFont(0, 0, wxS("Liberation Sans")).IsOk());
}

}  // namespace
