// Renders every look of the shared panel pieces into PNG files, for a person to look at:
//   ui-gallery <movie.mp4> <output folder>
// Not a test: nothing is checked here.
#include "FakePreviewModel.h"
#include "ui/controls/GenerateExtensionButton.h"
#include "ui/controls/HelpButton.h"
#include "ui/preview/ResultPreview.h"
#include "ui/preview/GenerationPreviewSection.h"
#include "ui/controls/InlineNotice.h"
#include "ui/controls/ModelNotesButton.h"
#include "ui/controls/ModelPicker.h"
#include "ui/controls/OutputOptionsSection.h"
#include "ui/look/PanelHeader.h"
#include "ui/look/PanelLook.h"
#include "ui/controls/PromptSection.h"
#include "ui/controls/ResetButton.h"
#include "ui/preview/ShimmerStripes.h"
#include "ui/controls/ToastView.h"
#include "ui/preview/VideoPreview.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
using namespace lumvar;

namespace {
QString outDir;

void shoot(QWidget &widget, const QString &name)
{
    QTest::qWait(50);
    widget.grab().save(QDir(outDir).filePath(name + u".png"_s));
}

/// Gives a page the height its wrapped texts and 16:9 frames need at its width, as the panel's
/// scroll area does.
void fit(QWidget &page)
{
    // Layout changes reach the page's layout through posted events.
    QTest::qWait(20);
    page.resize(page.width(), page.heightForWidth(page.width()));
}

/// A panel-coloured page holding `content`, `width` wide.
class Page : public QWidget
{
public:
    explicit Page(int width)
    {
        setAutoFillBackground(true);
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(16, 16, 16, 16);
        m_layout->setSpacing(16);
        setFixedWidth(width);
    }
    QVBoxLayout *m_layout;
};

VideoModel model(const QString &id, const QString &name, DurationRange range, std::vector<QString> res,
                 std::optional<QString> notes)
{
    VideoModel m;
    m.id = id;
    m.name = name;
    m.capabilities.duration = range;
    m.capabilities.resolutions = std::move(res);
    m.notes = std::move(notes);
    return m;
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Installs the panel look on the application before any panel widget below is created.
    PanelLook::install(app);
    // Without both arguments the program exits with code 2 and writes nothing.
    if (argc < 3)
        return 2;
    const QUrl movie = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]));
    outDir = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(outDir);

    // The first model has notes, so the picker offers the notes button used for shot 04. The
    // second has none. Its duration range {4, 12, 4} gives the stops 4, 8 and 12, so
    // setDuration(8) lands on the middle stop.
    const std::vector<VideoModel> models{
        model(u"kling"_s, u"Kling 2.1"_s, {4, 12, 4}, {u"720p"_s, u"1080p"_s}, u"Best for camera moves. Longer clips take more time."_s),
        model(u"veo"_s, u"Veo 3 Fast"_s, {4, 8, 2}, {u"480p"_s, u"720p"_s, u"1080p"_s}, std::nullopt)};

    // Panel top: header, options with the prompt, the Generate button and Reset.
    {
        // Each block builds its page in its own scope, so the page and every widget added to its
        // layout are destroyed before the next block starts.
        Page page(380);
        page.m_layout->addWidget(new PanelHeader(u"Generative Extend"_s, u"Extend a clip by a few frames with cloud AI"_s));
        // A prompt configuration like this gives the section a prompt section, which setPrompt
        // then fills. An empty configuration gives none.
        auto *options = new OutputOptionsSection({true, u"Prompt guide"_s, QUrl(u"https://example.com"_s),
                                                  u"Describe the camera move and how the shot ends."_s, {}});
        options->setModels(models);
        // The ID is chosen after setModels, because the picker selects nothing for an ID it does
        // not know.
        options->setSelectedModelID(u"kling"_s);
        options->setDuration(8);
        options->setResolution(OutputResolution::p1080);
        options->setPrompt(u"The camera keeps pushing in as the runner crosses the line."_s);
        page.m_layout->addWidget(options);
        // Ready with 12 credits and a usual time of 45s, so the subline reads "Est. 12 credits ·
        // usually 45s". The empty action makes clicks harmless.
        auto *button = new GenerateExtensionButton(GenerateValidation::ready(12, u"45s"_s), [] {});
        page.m_layout->addWidget(button);
        page.m_layout->addWidget(new ResetButton([] {}));
        page.m_layout->addStretch();
        page.show();
        // Fitting comes after show, so the layout has run and the wrapped texts report their real
        // heights.
        fit(page);
        shoot(page, u"01-options-ready"_s);

        // Shots 01 to 03 reuse the same page and change only the button's verdict. A blocked
        // verdict disables the button and draws it at 0.55 opacity.
        button->setValidation(GenerateValidation::blocked(GenerateBlock::hint(u"Drop a clip to start"_s)));
        shoot(page, u"02-button-hint"_s);
        button->setValidation(GenerateValidation::blocked(
            GenerateBlock::warning(u"Not enough credits: this generation needs 12, you have 3."_s)));
        shoot(page, u"03-button-warning"_s);

        // Notes popover below its button.
        if (ModelNotesButton *notes = options->picker()->notesButton()) {
            QTest::mouseClick(notes->button(), Qt::LeftButton);
            QTest::qWait(50);
            if (notes->popover())
                notes->popover()->grab().save(QDir(outDir).filePath(u"04-notes-popover.png"_s));
            QTest::mouseClick(notes->button(), Qt::LeftButton);
        }
    }

    // Options without a model, while loading and once loaded empty.
    {
        Page page(380);
        // Both sections have no models. One is marked as loading the catalog; the other is not,
        // which is how an empty catalog looks.
        auto *loading = new OutputOptionsSection({});
        loading->setCatalogLoading(true);
        auto *empty = new OutputOptionsSection({});
        page.m_layout->addWidget(loading);
        page.m_layout->addWidget(empty);
        // A standalone prompt section shows its title as an upper-cased "Prompt", unlike the one
        // inside the options.
        auto *prompt = new PromptSection({true, u"Prompt examples"_s, QUrl(u"https://example.com"_s),
                                          u"Describe the scene, the camera, and how the shot moves."_s, {}});
        page.m_layout->addWidget(prompt);
        page.show();
        fit(page);
        shoot(page, u"05-options-loading-empty-prompt"_s);
    }

    // Notices and the toast.
    {
        Page page(380);
        // The info notice has every part. The warning passes nullopt and nullptr, so it has a
        // title only. The error has a message and a dismiss callback but no link, since a link
        // needs both a title and an address.
        page.m_layout->addWidget(new InlineNotice({InlineNoticeKind::info, u"Tip: More details in the prompt provide a stronger continuation."_s,
                                                   u"Spell out the action, the camera, and how the shot lands."_s,
                                                   u"Read our 30-second prompt guide"_s, QUrl(u"https://example.com"_s),
                                                   [] {}, {}}));
        page.m_layout->addWidget(new InlineNotice({InlineNoticeKind::warning, u"Credits are running low"_s, std::nullopt,
                                                   std::nullopt, std::nullopt, nullptr, {}}));
        page.m_layout->addWidget(new InlineNotice({InlineNoticeKind::error, u"Upload failed"_s,
                                                   u"The connection was lost while sending the clip. Check the network and try again."_s,
                                                   std::nullopt, std::nullopt, [] {}, {}}));
        // The toast is a child of the page but not in its layout, so it is positioned by hand. The
        // 70 px spacing leaves room for it below the last notice.
        auto *toast = new ToastView(&page);
        toast->setMessage(u"Sent to Final Cut Pro"_s);
        page.m_layout->addSpacing(70);
        page.show();
        fit(page);
        // Presenting and positioning come after fit, so the position is computed from the page's
        // final size.
        toast->setPresented(true);
        toast->resize(toast->sizeHint());
        const QMargins m = ToastView::shadowMargins();
        // The toast's body sits 16 px in from the right and bottom edges, matching the page
        // margins, with the shadow margins added back. For example, on the 380 wide page a toast w
        // wide with right shadow r gets x = 364 - w + r.
        toast->move(page.width() - 16 - toast->width() + m.right(), page.height() - 16 - toast->height() + m.bottom());
        QTest::qWait(300);
        shoot(page, u"06-notices-toast"_s);
    }

    // The shimmer at a few moments of its sweep.
    {
        // The strip is two columns of 332 by three rows of 187. Cell i sits at column i % 2 and
        // row i / 2, so i = 3 lands at (332, 187). Each cell is painted 330 by 185, leaving a 2 px
        // black seam. The phases are 0, 0.2, up to 1.0.
        QImage strip(332 * 2, 187 * 3, QImage::Format_ARGB32_Premultiplied);
        // A QImage's pixels start uninitialised, so the strip is cleared to black before painting.
        strip.fill(Qt::black);
        QPainter painter(&strip);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 6; ++i)
            ShimmerStripes::paint(painter, QRectF((i % 2) * 332, (i / 2) * 187, 330, 185), i * 0.2);
        // Painting is ended before the image is saved.
        painter.end();
        strip.save(QDir(outDir).filePath(u"18-shimmer-phases.png"_s));
    }

    // The preview in each state.
    {
        // The fake model is declared before the page, so it is destroyed after the section that
        // holds a reference to it.
        test::FakePreviewModel vm;
        Page page(380);
        auto *section = new GenerationPreviewSection(vm, QUrl(u"https://example.com/guide"_s), [] {});
        page.m_layout->addWidget(section);
        page.show();
        fit(page);
        shoot(page, u"10-preview-idle"_s);
        // This sets the progress to 0.45. The 200 ms wait lets the section redraw before the shot.
        vm.setState(GenerationState::generating(0.42 + 0.03));
        QTest::qWait(200);
        shoot(page, u"11-preview-generating"_s);
        vm.setState(GenerationState::failed(u"The service could not finish this generation. Your credits were refunded."_s));
        shoot(page, u"12-preview-failed"_s);
        // Result without a URL yet is the missing-file look. The result layout changes height, so
        // the page is refit.
        vm.setState(GenerationState::result());
        fit(page);
        shoot(page, u"13-preview-missing-file"_s);
        vm.setURL(movie);
        // This waits up to 5 s for the first decoded frame of the movie. The shot is taken whether
        // or not a frame arrived.
        QSignalSpy frames(section->resultPreview()->video(), &VideoPreview::frameShown);
        frames.wait(5000);
        QTest::qWait(300);
        shoot(page, u"14-preview-result"_s);
        // The tip adds height, so the page is refit before the shot.
        vm.setTip(true);
        fit(page);
        QTest::qWait(300);
        shoot(page, u"15-preview-result-tip"_s);
        vm.setMuted(true);
        vm.setTip(false);
        vm.setState(GenerationState::inserted());
        fit(page);
        QTest::qWait(300);
        shoot(page, u"16-preview-inserted-muted"_s);
        // Widening the page posts resize events. The 10 ms wait lets them land before fit reads
        // the new height at 640.
        page.setFixedWidth(640);
        QTest::qWait(10);
        fit(page);
        QTest::qWait(400);
        shoot(page, u"17-preview-wide"_s);
    }
    // The exit code is 0 whatever the individual saves returned.
    return 0;
}
