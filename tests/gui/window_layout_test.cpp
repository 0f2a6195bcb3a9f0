// The window as it opens: the controls of the template where the dialog
// units put them, the captions, and what the informational controls show
// before and after the controller's initialisation.
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QSet>

#include "gui/gui_text.h"
#include "window_fixture.h"

namespace vexilo::gui::testing {
namespace {

// Horizontal units are quarters of the average character width and vertical units are eighths of
// the character height, rounded to the nearest pixel. With width 6, x 8 becomes 8*6/4 = 12, and
// 467*6/4 = 700.5 rounds up to 701.
TEST(DialogUnitsConversion, QuarterCharacterAcrossEighthLineDownRounded) {
  const DialogUnits units{6, 13};
  EXPECT_EQ(units.Rect(8, 7, 448, 107),
            QRect(12, 11, 672, 174));                // 7*13/8 = 11.4, 107*13/8 = 173.9
  EXPECT_EQ(units.Size(467, 369), QSize(701, 600));  // 369*13/8 = 599.6
  // Units measured from the real dialog font are checked only for plausibility: more than 3 pixels
  // wide, and taller than wide.
  const DialogUnits measured = DialogUnits::ForFont(DialogFont());
  EXPECT_GT(measured.avgCharWidth, 3);
  EXPECT_GT(measured.charHeight, measured.avgCharWidth);
}

// One control's place in dialog units, converted with units.Rect before it is compared with the
// widget's geometry.
struct ControlPlace {
  int id;
  int x, y, width, height;
  const char* caption;  // buttons only
};

constexpr ControlPlace kTemplate[] = {
    {kDetailListId, 8, 7, 448, 107, nullptr},
    {kExitButton, 396, 309, 64, 43, "Exit"},
    {kAcceptButton, 392, 260, 64, 37, "Accept"},
    {kArchiveListId, 7, 127, 219, 127, nullptr},
    {kInboundListId, 235, 127, 225, 127, nullptr},
    {kProgressBar, 7, 354, 453, 14, nullptr},
    {kArchiveStatusText, 7, 119, 207, 8, nullptr},
    {kInboundStatusText, 235, 115, 225, 8, nullptr},
    {kFdnButtonId, 10, 260, 60, 37, "PLU Mnt"},
    {kPrsButtonId, 75, 260, 93, 37, "Preset Records Mnt"},
    {kExeButtonId, 173, 260, 74, 37, "Executables"},
    {kGivButtonId, 252, 260, 65, 37, "GIV Mnt"},
    {kFdsButtonId, 322, 260, 65, 37, "FDS Mnt"},
    {kExpButtonId, 314, 305, 65, 37, "Recipe Explosion"},
    {kPlmButtonId, 248, 305, 65, 37, "Plum Mnt"},
    {kEditBox, 7, 18, 453, 95, nullptr},
};

using WindowLayout = WindowTest;

// The window is built directly, without Open, so its geometry is checked as constructed.
TEST_F(WindowLayout, ControlsStandWhereTheTemplatePutsThem) {
  ImportWindow w("localhost");
  const DialogUnits& units = w.Units();
  EXPECT_EQ(w.windowTitle(), "Vexilo_Import");
  // The template's width; its height and the status line below it. The
  // window opens at that size where the screen has room for it.
  const QRect status = w.StatusLine()->geometry();
  // The status line starts no higher than the bottom of the progress bar's rectangle (7, 354, 453,
  // 14).
  EXPECT_GE(status.top(), units.Rect(7, 354, 453, 14).bottom());
  // The template size is 467 horizontal units wide. Its height runs to the status line's last
  // pixel row, plus one, plus a 2-unit gap.
  EXPECT_EQ(w.TemplateSize(), QSize(units.X(467), status.bottom() + 1 + units.Y(2)));
  // The size check is skipped unless the available screen height exceeds the template height by
  // more than 40 pixels.
  if (w.screen()->availableGeometry().height() > w.TemplateSize().height() + 40) {
    EXPECT_EQ(w.size(), w.TemplateSize());
  }
  for (const ControlPlace& place : kTemplate) {
    SCOPED_TRACE(place.id);
    QWidget* control = w.Control(place.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->geometry(), units.Rect(place.x, place.y, place.width, place.height));
    if (place.caption != nullptr) {
      ASSERT_NE(w.Button(place.id), nullptr);
      // The button text, with its mnemonic marker removed, must equal the plain caption, and so
      // must the accessible name.
      EXPECT_EQ(WithoutMnemonic(w.Button(place.id)->text()), place.caption);
      EXPECT_EQ(w.Button(place.id)->accessibleName(), place.caption);
      EXPECT_TRUE(w.Button(place.id)->font().bold());
    }
  }
}

// These two buttons carry the longest captions. The fitted font must be no larger than the usual
// caption font and must wrap the caption inside the button less 8 pixels each way.
TEST_F(WindowLayout, LongCaptionsAreFittedIntoTheirButtons) {
  ImportWindow w("localhost");
  for (const int id : {kPrsButtonId, kExpButtonId}) {
    CBtnEnh* button = w.Button(id);
    const QSize area = button->size() - QSize(8, 8);
    const QFont fitted = button->FittedFont(area);
    EXPECT_LE(fitted.pointSizeF(), CBtnEnh::CaptionFont().pointSizeF());
    const QRect needed = QFontMetrics(fitted).boundingRect(
        QRect(QPoint(), area), Qt::AlignCenter | Qt::TextWordWrap, button->text());
    EXPECT_LE(needed.width(), area.width()) << id;
    EXPECT_LE(needed.height(), area.height()) << id;
  }
}

TEST_F(WindowLayout, InformationalControlsBeforeAndAfterInitialisation) {
  // Inbound holds one FDN file and one GIV file, and the archive holds one FDN file. Only the FDN
  // files match the patterns shown after initialisation.
  root.Write("C/Store/Inbound/FDN_Maintenance.001", "1234,COLA 12OZ,Cola 12 oz~ can,1.25,\n");
  root.Write("C/Store/Inbound/GIV_Maintenance.001", "x");
  root.Write("C/Store/PLUmnt/FDN_Maintenance.000", "1234,COLA 12OZ,Cola 12 oz~ can,1.25,\n");

  window = std::make_unique<ImportWindow>("localhost");
  window->SetMessageSink([this](const std::string& text) { messages.push_back(text); });
  // Before Initialise, both status labels read "Static", the edit box is hidden, and the progress
  // bar is shown at its minimum.
  EXPECT_EQ(window->StatusText(kArchiveStatusText)->text(), "Static");
  EXPECT_EQ(window->StatusText(kInboundStatusText)->text(), "Static");
  EXPECT_TRUE(window->EditBox()->isHidden());
  EXPECT_FALSE(window->ProgressBar()->isHidden());
  EXPECT_EQ(window->ProgressBar()->value(), window->ProgressBar()->minimum());

  // Initialise does not try the host link, so no message arrives until ShowAndConnect.
  ASSERT_TRUE(window->Initialise());
  // The link is not tried before the window shows.
  EXPECT_TRUE(messages.empty());
  window->ShowAndConnect();
  // The GIV file is not counted: only names matching FDN_Maintenance.* are listed and counted.
  EXPECT_EQ(window->StatusText(kArchiveStatusText)->text(),
            "Archive: 1 file in C:\\Store\\PLUmnt\\FDN_Maintenance.*");
  EXPECT_EQ(window->StatusText(kInboundStatusText)->text(),
            "Inbound: 1 file in C:\\Store\\Inbound\\FDN_Maintenance.*");
  EXPECT_EQ(ShownNames(kArchiveListId), std::vector<std::string>{"FDN_Maintenance.000"});
  EXPECT_EQ(ShownNames(kInboundListId), std::vector<std::string>{"FDN_Maintenance.001"});
  // The column caption keeps its trailing spaces exactly as they stand.
  EXPECT_EQ(Caption(kInboundListId, 0), "FileName       ");
  EXPECT_EQ(Caption(kDetailListId, 0), "PLU #");
  // No file is loaded yet, so the detail list is shown but empty.
  EXPECT_EQ(window->ListView(kDetailListId)->model()->rowCount(), 0);
  EXPECT_TRUE(window->ListView(kDetailListId)->isVisible());
  EXPECT_FALSE(window->EditBox()->isVisible());
  // No host listens here: the interactive run says so once, naming where
  // the link was to go.
  ASSERT_EQ(messages.size(), 1u);
  // The port is read from the run state, so the expected text does not fix a port number.
  const std::string target =
      "localhost:" + std::to_string(window->controller().run().state.hostPort);
  // The message as it stands, then why and what to do next.
  EXPECT_EQ(messages[0], "Failed Socket Connect()\n\rMessage 1106\n\n" + target +
                             "\n\nThe POS host localhost did not take the connection on port " +
                             std::to_string(window->controller().run().state.hostPort) +
                             ": Connection refused.\nStart the POS host's terminal service, then "
                             "press Accept: the link is tried again.");
  // The status line joins three fields (link, kind and file) with "   |   ".
  EXPECT_EQ(window->StatusLine()->text().toStdString(),
            "Host " + target + ": link down   |   No kind chosen   |   No file loaded");
}

// Run again with QT_SCALE_FACTOR=2 (see tests/CMakeLists.txt): at any
// scale every control lies inside the window, every caption fits its button
// and every text line fits its label; the window draws at the screen's
// pixel ratio.
TEST_F(WindowLayout, NothingIsClippedAtThisScale) {
  Open();
  // Every control lies on the page, and the page scrolls it into the
  // window where the window is smaller than the page.
  const QRect inside = window->Page()->rect();
  QScrollArea* scroll = window->ScrollArea();
  // Each control must lie within the page rectangle; the streamed coordinates name the one that
  // does not.
  for (const ControlPlace& place : kTemplate) {
    SCOPED_TRACE(place.id);
    QWidget* control = window->Control(place.id);
    EXPECT_TRUE(inside.contains(control->geometry()))
        << control->geometry().x() << "," << control->geometry().y();
    // The edit box is hidden at this point, so only its place on the page is checked, not its
    // scrolling.
    if (place.id != kEditBox) {
      // After scrolling with zero margins, the control must sit inside the viewport, unless it is
      // wider or taller than the viewport and cannot fit.
      scroll->ensureWidgetVisible(control, 0, 0);
      const QRect shown(control->mapTo(scroll->viewport(), QPoint(0, 0)), control->size());
      EXPECT_TRUE(scroll->viewport()->rect().contains(shown) ||
                  shown.width() > scroll->viewport()->width() ||
                  shown.height() > scroll->viewport()->height());
    }
    if (CBtnEnh* button = window->Button(place.id)) {
      // The area is the same 8-pixel inset as the fitting. TextShowMnemonic keeps the & marker
      // from being measured as a character.
      const QSize area = button->size() - QSize(8, 8);
      const QRect needed =
          QFontMetrics(button->FittedFont(area))
              .boundingRect(QRect(QPoint(), area),
                            Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic,
                            button->text());
      EXPECT_LE(needed.width(), area.width());
      EXPECT_LE(needed.height(), area.height());
    }
  }
  for (QLabel* label : {window->StatusText(kArchiveStatusText),
                        window->StatusText(kInboundStatusText), window->StatusLine()}) {
    EXPECT_TRUE(inside.contains(label->geometry()));
    // One line of the label's font must fit the label's content height, or the text would be cut.
    EXPECT_LE(label->fontMetrics().height(), label->contentsRect().height())
        << label->objectName().toStdString();
  }
  const qreal ratio = window->devicePixelRatioF();
  // The grabbed pixmap is at the device pixel ratio. At ratio 2, a 701 by 600 window gives a 1402
  // by 1200 pixmap.
  const QPixmap drawn = window->grab();
  EXPECT_EQ(drawn.devicePixelRatio(), ratio);
  EXPECT_EQ(drawn.size(), window->size() * ratio);
  // The ratio is compared with the scale only when QT_SCALE_FACTOR is set.
  const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
  if (!factor.isEmpty()) {
    EXPECT_EQ(ratio, factor.toDouble());
  }
}

TEST_F(WindowLayout, ClippedLabelsCarryTheirTextAsTooltipAndControlsHaveNames) {
  Open();
  // The 200 'x' characters make the text too long for the label, so the tooltip carries the whole
  // text, prefixed with the archive count; the short path that follows fits and leaves the tooltip
  // empty.
  const std::string longPath =
      "C:\\Store\\Inbound\\" + std::string(200, 'x') + "\\FDN_Maintenance.*";
  window->SetStatusText(kArchiveStatusText, longPath);
  EXPECT_EQ(window->StatusText(kArchiveStatusText)->toolTip().toStdString(),
            "Archive: 0 files in " + longPath);
  window->SetStatusText(kArchiveStatusText, "C:\\Store\\PLUmnt\\FDN_Maintenance.*");
  EXPECT_TRUE(window->StatusText(kArchiveStatusText)->toolTip().isEmpty());
  QSet<QString> names;
  for (const int id :
       {kDetailListId, kArchiveListId, kInboundListId, kFdnButtonId, kPrsButtonId, kExeButtonId,
        kGivButtonId, kFdsButtonId, kExpButtonId, kPlmButtonId, kAcceptButton}) {
    const QString name = window->Control(id)->accessibleName();
    EXPECT_FALSE(name.isEmpty()) << id;
    names.insert(name);
  }
  // Eleven controls giving eleven set entries means every accessible name is distinct.
  EXPECT_EQ(names.size(), 11);
}

TEST_F(WindowLayout, WindowIconHasBothSizes) {
  ImportWindow w("localhost");
  const QList<QSize> sizes = w.windowIcon().availableSizes();
  EXPECT_TRUE(sizes.contains(QSize(32, 32)));
  EXPECT_TRUE(sizes.contains(QSize(16, 16)));
}

TEST_F(WindowLayout, AnInitialisationThatEndsTheDialogLeavesTheWindowUnshown) {
  // With SETUP.EXE waiting in Inbound and the EXE argument, initialisation copies the file to
  // C/POS and ends the dialog as Accepted. The window is never shown, and initialised stays false.
  root.Write("C/Store/Inbound/SETUP.EXE", "MZ");
  Open("localhost EXE");
  EXPECT_FALSE(initialised);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->result(), QDialog::Accepted);
  EXPECT_TRUE(root.Exists("C/POS/SETUP.EXE"));
}

}  // namespace
}  // namespace vexilo::gui::testing
