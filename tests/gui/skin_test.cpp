/*
 * Checks the panel skin first as plain geometry and then as rendered pixels. Two list functions
 * pair clickable labels and controls with the panel they belong to, and the layout tests compare
 * those rectangles with the panel frames and, for labels, with each other. A new group of labels
 * or controls is covered only once it is added to these lists. The painter tests compare skin
 * variants and densities, and the last test paints a whole window from an offline model and saves
 * pictures of it to the screenshot directory.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <vector>

#include "gui/label_painter.h"
#include "gui/main_window.h"
#include "gui/panel_labels.h"
#include "gui/panel_surface.h"
#include "gui/skin_painter.h"
#include "link/operation_ui.h"
#include "panel/skin_layout.h"
#include "tests/support/offline_model.h"

namespace orvan {
namespace {

using skin::SkinRect;

// Shared edges count as inside: a label may end exactly where its frame ends.
bool Inside(const SkinRect& inner, const SkinRect& outer) {
    return outer.Left <= inner.Left && inner.Right <= outer.Right && outer.Top <= inner.Top &&
           inner.Bottom <= outer.Bottom;
}

// Strict comparisons, since right and bottom edges lie outside a rectangle: one that ends at 99
// and one that starts at 99 have no pixel in common.
bool Overlap(const SkinRect& a, const SkinRect& b) {
    return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

const SkinRect& FrameOf(skin::PanelId id) {
    for (const SkinFrame& frame : kSkinFrames) {
        if (frame.Panel == id) {
            return frame.Rect;
        }
    }
    // A non-fatal failure is recorded, and the first frame is returned only because the function
    // must return a reference to something. The result of the comparison that follows then means
    // nothing.
    ADD_FAILURE() << "no frame for panel " << static_cast<int>(id);
    return kSkinFrames[0].Rect;
}

// Every clickable label with the panel whose frame must hold it.
std::vector<std::pair<skin::PanelId, SkinRect>> ClickableLabels() {
    using skin::PanelId;
    std::vector<std::pair<PanelId, SkinRect>> out;
    for (const SkinRect& r : skin::kAmpButtons)
        out.emplace_back(PanelId::AmplifierAddress, r);
    for (const SkinRect& r : skin::kChannelButtons)
        out.emplace_back(PanelId::ChannelSelect, r);
    for (const SkinRect& r : skin::kMuteLabels)
        out.emplace_back(PanelId::GainLevel, r);
    for (const SkinRect& r :
         {skin::kSubsonic, skin::kEqFlat, skin::kEqBypass, skin::kButterworth, skin::kLinkwitzRiley,
          skin::kBessel, skin::kOnOff, skin::kHp, skin::kBp, skin::kLp}) {
        out.emplace_back(PanelId::Crossover, r);
    }
    for (const SkinRect& r : skin::kSlopeLabels)
        out.emplace_back(PanelId::Crossover, r);
    // Of an EQ column only the band label is clickable; its edit boxes and slider are collected by
    // Controls().
    for (const auto& c : skin::kEqCh5Columns)
        out.emplace_back(PanelId::EqCh5, c.BandLabel);
    for (const auto& c : skin::kEqCh1to4Columns)
        out.emplace_back(PanelId::EqCh1to4, c.BandLabel);
    return out;
}

// Every edit box and slider with its panel.
std::vector<std::pair<skin::PanelId, SkinRect>> Controls() {
    using skin::PanelId;
    std::vector<std::pair<PanelId, SkinRect>> out;
    for (const auto& s : skin::kGainEdits)
        out.emplace_back(PanelId::GainLevel, s.Rect);
    for (const auto& s : skin::kGainSliders)
        out.emplace_back(PanelId::GainLevel, s.Rect);
    for (const auto& s :
         {skin::kHighPassEdit, skin::kHighPassSlider, skin::kLowPassEdit, skin::kLowPassSlider}) {
        out.emplace_back(PanelId::Crossover, s.Rect);
    }
    for (const auto& s : skin::kDelayEdits)
        out.emplace_back(PanelId::TimeDelay, s.Rect);
    for (const auto& s : skin::kDelaySliders)
        out.emplace_back(PanelId::TimeDelay, s.Rect);
    for (const auto& s : skin::kToneEdits)
        out.emplace_back(PanelId::Tone, s.Rect);
    for (const auto& s : skin::kToneSliders)
        out.emplace_back(PanelId::Tone, s.Rect);
    for (const auto& c : skin::kEqCh5Columns) {
        // Each column brings four controls, so one that is moved out of its panel is found
        // whichever of the four it is.
        for (const auto& s : {c.GainEdit, c.Slider, c.FreqEdit, c.QEdit}) {
            out.emplace_back(PanelId::EqCh5, s.Rect);
        }
    }
    for (const auto& c : skin::kEqCh1to4Columns) {
        for (const auto& s : {c.GainEdit, c.Slider, c.FreqEdit, c.QEdit}) {
            out.emplace_back(PanelId::EqCh1to4, s.Rect);
        }
    }
    return out;
}

TEST(SkinLayoutTest, EveryTitleLabelAndControlSitsInsideItsPanelFrame) {
    for (const skin::PanelTitle& title : skin::kPanelTitles) {
        EXPECT_TRUE(Inside(title.Rect, FrameOf(title.Id))) << title.Text;
    }
    for (const auto& [panel, rect] : ClickableLabels()) {
        EXPECT_TRUE(Inside(rect, FrameOf(panel)))
            << "label at (" << rect.Left << "," << rect.Top << ")";
    }
    for (const auto& [panel, rect] : Controls()) {
        EXPECT_TRUE(Inside(rect, FrameOf(panel)))
            << "control at (" << rect.Left << "," << rect.Top << ")";
    }
    // Tone labels are in neither list, so they are checked here separately.
    for (const SkinRect& rect : skin::kToneLabels) {
        EXPECT_TRUE(Inside(rect, FrameOf(skin::PanelId::Tone)));
    }
}

TEST(SkinLayoutTest, FramesStayOnTheSurfaceAndApart) {
    const SkinRect surface{0, 0, skin::kWidth, skin::kHeight};
    for (std::size_t i = 0; i < kSkinFrames.size(); ++i) {
        EXPECT_TRUE(Inside(kSkinFrames[i].Rect, surface)) << i;
        // Starting at i + 1 tests each pair once and does not compare a frame with itself.
        for (std::size_t j = i + 1; j < kSkinFrames.size(); ++j) {
            EXPECT_FALSE(Overlap(kSkinFrames[i].Rect, kSkinFrames[j].Rect)) << i << " " << j;
        }
    }
}

// Hit testing takes the first label that contains the point; two clickable labels that
// overlap would make one of them partly unreachable.
TEST(SkinLayoutTest, NoTwoClickableLabelsOverlap) {
    const auto labels = ClickableLabels();
    // Compares labels across panels too, because the list holds them all without regard to their
    // frames.
    for (std::size_t i = 0; i < labels.size(); ++i) {
        for (std::size_t j = i + 1; j < labels.size(); ++j) {
            EXPECT_FALSE(Overlap(labels[i].second, labels[j].second))
                << "(" << labels[i].second.Left << "," << labels[i].second.Top << ") and ("
                << labels[j].second.Left << "," << labels[j].second.Top << ")";
        }
    }
}

TEST(SkinLayoutTest, RectangleContainsItsTopLeftButNotItsRightOrBottomEdge) {
    const SkinRect r = skin::kAmpButtons[0];  // (72,169)-(99,180)
    EXPECT_TRUE(r.Contains(72, 169));
    // The last pixel inside is one before each far edge: 98 for a right edge of 99, and 179 for a
    // bottom edge of 180.
    EXPECT_TRUE(r.Contains(98, 179));
    EXPECT_FALSE(r.Contains(99, 170));
    EXPECT_FALSE(r.Contains(80, 180));
    EXPECT_FALSE(r.Contains(71, 170));
}

QColor PixelAt(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

TEST(SkinPainterTest, StartUpSkinDiffersFromThePaintSkinOnlyInTheGainLabelBoxes) {
    // At density 1.0 one pixel is one layout unit, so the layout rectangles can be tested against
    // pixel positions directly.
    const QImage startUp = RenderSkin(SkinVariant::StartUp, 1.0).toImage();
    const QImage paint = RenderSkin(SkinVariant::Paint, 1.0).toImage();
    ASSERT_EQ(startUp.size(), QSize(799, 562));
    ASSERT_EQ(paint.size(), QSize(799, 562));
    std::array<int, 5> differing{};
    int differingElsewhere = 0;
    for (int y = 0; y < 562; ++y) {
        for (int x = 0; x < 799; ++x) {
            if (startUp.pixel(x, y) == paint.pixel(x, y)) {
                continue;
            }
            // A differing pixel is booked to the gain label box that holds it, or else to the
            // count that must stay zero.
            bool inBox = false;
            for (int c = 0; c < 5; ++c) {
                if (skin::kMuteLabels[c].Contains(x, y)) {
                    ++differing[c];
                    inBox = true;
                }
            }
            differingElsewhere += inBox ? 0 : 1;
        }
    }
    EXPECT_EQ(differingElsewhere, 0);
    for (int c = 0; c < 5; ++c) {
        // Without a lower bound the test would also pass if both variants were the same picture.
        EXPECT_GT(differing[c], 10) << "CH" << c + 1 << " is printed in its box";
    }
}

TEST(SkinPainterTest, BackgroundIsTheSkinBlueAndLabelBoxesAreDark) {
    const QImage image = RenderSkin(SkinVariant::Paint, 1.0).toImage();
    // Outside every frame, in the margins.
    EXPECT_EQ(PixelAt(image, 8, 300), QColor(39, 50, 115));
    EXPECT_EQ(PixelAt(image, 790, 560), QColor(39, 50, 115));
    EXPECT_EQ(PixelAt(image, 315, 300), QColor(39, 50, 115));
    // Behind a label, the box is much darker than the surface.
    const QColor box = PixelAt(image, skin::kAmpButtons[0].Left + 1, skin::kAmpButtons[0].Top + 1);
    // The skin blue adds up to 39 + 50 + 115 = 204, so a sum below 80 is clearly darker. The
    // sample lies one pixel in from the box corner.
    EXPECT_LT(box.red() + box.green() + box.blue(), 80);
}

TEST(SkinPainterTest, RendersSharpAtTwiceTheDensity) {
    const QPixmap pixmap = RenderSkin(SkinVariant::Paint, 2.0);
    // The pixmap has 2 * 799 by 2 * 562 real pixels, while its size in layout units stays the
    // same.
    EXPECT_EQ(pixmap.size(), QSize(1598, 1124));
    EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), 2.0);
    EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(799, 562));
}

// The whole window as it starts without a device, saved for a look and checked at the
// labels whose colours tell the most.
TEST(MainWindowScreenshotTest, OfflineStartPaintsTheLabelsOverTheSkin) {
    PresetQuestions questions(Answer::Yes);
    MainWindow window(questions);
    AmpModel model;
    testing::PrepareOfflineModel(model);
    // The faces are worked out from the model here and handed to the surface; a later change to
    // the model would need a new set.
    window.Surface().SetFaces(PanelFaces(model, PanelState{}));
    window.show();

    const QImage panel = window.Surface().grab().toImage();
    // The labels are looked up by layout coordinates, which match pixels only if the grab has
    // density 1.
    ASSERT_EQ(panel.size(), QSize(799, 562));
    // The corner pixel shows a label's background, away from its text: yellow when the label is
    // on, black when it is off.
    const auto corner = [&](const SkinRect& r) { return PixelAt(panel, r.Left, r.Top); };
    EXPECT_EQ(corner(skin::kChannelButtons[0]), QColor(255, 255, 0));  // CH1 selected
    EXPECT_EQ(corner(skin::kChannelButtons[2]), QColor(0, 0, 0));      // CH3 not
    EXPECT_EQ(corner(skin::kLinkwitzRiley), QColor(255, 255, 0));
    EXPECT_EQ(corner(skin::kAmpButtons[0]), QColor(0, 0, 0));
    EXPECT_EQ(corner(skin::kEqCh1to4Columns[7].BandLabel), QColor(255, 255, 0));

    // The label text is drawn in its colour: grey pixels inside a grey "AMP1".
    int greyish = 0;
    const SkinRect amp = skin::kAmpButtons[0];
    for (int y = amp.Top; y < amp.Bottom; ++y) {
        for (int x = amp.Left; x < amp.Right; ++x) {
            const QColor c = PixelAt(panel, x, y);
            // Equal red, green and blue means grey, and the bound of 60 keeps the black background
            // out of the count.
            greyish += (c.red() > 60 && c.red() == c.green() && c.green() == c.blue()) ? 1 : 0;
        }
    }
    EXPECT_GT(greyish, 10);

    QDir().mkpath(QStringLiteral(ORVAN_SCREENSHOT_DIR));
    const QString file = QStringLiteral(ORVAN_SCREENSHOT_DIR "/offline_window.png");
    EXPECT_TRUE(window.grab().save(file));
    EXPECT_TRUE(RenderSkin(SkinVariant::StartUp, 1.0)
                    .save(QStringLiteral(ORVAN_SCREENSHOT_DIR "/skin_startup.png")));

    // The same panel on a screen of twice the density.
    QPixmap dense(1598, 1124);
    // The ratio is set before the painter starts, so painting uses the same 799 by 562 units as
    // the normal panel and fills all 1598 by 1124 pixels.
    dense.setDevicePixelRatio(2.0);
    QPainter painter(&dense);
    // The skin goes first, because the label faces are drawn over it.
    PaintSkin(painter, SkinVariant::Paint);
    for (const LabelFace& face : window.Surface().Faces()) {
        DrawLabelFace(painter, face);
    }
    // Painting has to be finished before the pixmap is saved.
    painter.end();
    EXPECT_TRUE(dense.save(QStringLiteral(ORVAN_SCREENSHOT_DIR "/panel_2x.png")));
}

}  // namespace
}  // namespace orvan
