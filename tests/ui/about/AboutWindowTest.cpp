/*
 * Tests the About window against sealed files made for each case: a picture, and a config.ini
 * holding the web address. The fixture points the program folder at a scratch folder and replaces
 * the URL opener, so an address is recorded instead of opened. ShowAboutWindow returns only once
 * the window has closed, so its checks are queued on timers beforehand and run while it is up.
 * Other tests build TfrnAbout directly to check its layout, its position and, when the build names
 * their folder, the shipped resources.
 */
#include "ui/about/uAoubt.h"

#include "crypto/ProtectedResources.h"
#include "settings/inifunc.h"
#include "tests/support/BlobFixture.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/KqcFixtures.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using zdtest::Seal;
using zdtest::ToHex;

namespace {

// A JPEG sealed as the build seals the real picture.
std::string SealedPicture(const zdtest::Bytes &jpeg)
{
    return Seal(std::string(jpeg.begin(), jpeg.end()), ProtectedResources::PictureKey(), AES::Key128);
}

// Hex keeps the sealed bytes printable, so they fit on one line of config.ini. Passing another key
// gives a text that is well formed but does not open with the text key.
std::string SealedText(const std::string &text, const std::string &key = ProtectedResources::TextKey())
{
    return ToHex(Seal(text, key, AES::Key128));
}

class AboutWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // WritePicture's stream creates the file but no folders, so the folder has to exist first.
        fs::create_directories(m_dir / "background");
        inifunc::SetBasePath(m_dir.string() + "/");
        TfrnAbout::SetUrlOpener([this](const QUrl &url) { m_opened.push_back(url.toString()); });
    }
    void TearDown() override
    {
        // The opener is static and holds this fixture's address, so it must be gone before the
        // fixture is.
        TfrnAbout::SetUrlOpener({});
        inifunc::SetBasePath(m_savedProgramFolder);
    }

    void WritePicture(const std::string &bytes)
    {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the window is opened.
        std::ofstream(m_dir / "background" / "playerabout.apl", std::ios::binary) << bytes;
    }
    void WriteConfig(const std::string &text) { std::ofstream(m_dir / "config.ini", std::ios::binary) << text; }

    // Runs ShowAboutWindow as the main window does; inspect runs once the
    // window is up and the reported errors are in, then OK closes it.
    void ShowAndInspect(const std::function<void(TfrnAbout &)> &inspect)
    {
        // Queued now, but run only by the event loop inside ShowAboutWindow. The second timer is
        // started from within the first, which puts it behind events already waiting. The captured
        // references stay valid because this function does not return before that loop ends.
        QTimer::singleShot(0, [&] {
            QTimer::singleShot(0, [&] { // after the queued error report
                ASSERT_NE(frnAbout, nullptr);
                // A failed ASSERT inside inspect leaves only inspect, so the click below still
                // closes the window.
                inspect(*frnAbout);
                QTest::mouseClick(frnAbout->Button1, Qt::LeftButton);
            });
        });
        // Should OK fail to close the window, the test ends instead of hanging.
        bool timedOut = false;
        QTimer safety;
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, [&timedOut] {
            timedOut = true;
            if (frnAbout)
                frnAbout->reject();
        });
        // Has to be started before the blocking call. As a local object the timer dies with this
        // function, so it cannot fire into a later case.
        safety.start(5000);
        ShowAboutWindow(nullptr, [this](const QString &message) { m_reported.push_back(message); });
        EXPECT_FALSE(timedOut) << "OK did not close the window";
        // The global pointer must be null again once the window has closed.
        EXPECT_EQ(frnAbout, nullptr);
    }

    zdtest::ScratchFolder m_folder{"zd-about"};
    // Initialised from m_folder, so it must stay declared after it.
    const fs::path m_dir = m_folder.path();
    // Read while the fixture is constructed, which is before SetUp changes the folder.
    const std::string m_savedProgramFolder = inifunc::ProgramFolder();
    std::vector<QString> m_opened;
    std::vector<QString> m_reported;
};

// How dark the darkest pixel of an area is: text shows as dark strokes on the
// light button face.
int DarkestIn(const QImage &image, const QRect &area)
{
    int darkest = 255;
    // QRect's bottom() and right() are the last row and column inside the area, hence the <=: an
    // area at 10 that is 240 wide ends at 249. An empty area gives 255.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

TEST_F(AboutWindow, ComponentsSitWhereTheLayoutPutsThem)
{
    TfrnAbout about;
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.size(), QSize(262, 167));
    // Equal limits mean that the user cannot resize the window.
    EXPECT_EQ(about.minimumSize(), about.maximumSize());

    // One row for each component. The position is relative to the parent, so imgAbout at (1, 1)
    // leaves a one-pixel border inside Panel1: 262 - 2 = 260 wide and 132 - 2 = 130 high. A null
    // caption is not compared.
    struct Place {
        const char *name;
        const char *parent;
        QRect rect; // an empty size: sized to its text
        const char *caption;
    } places[] = {
        {"Label1", "frnAbout", QRect(16, 8, 105, 22), "ZoDuduzo"},
        {"Label2", "frnAbout", QRect(16, 48, 0, 0), "Version: V1.1"},
        {"Label3", "frnAbout", QRect(16, 72, 0, 0), nullptr},
        {"Label4", "frnAbout", QRect(16, 96, 0, 0), nullptr},
        {"Button1", "frnAbout", QRect(187, 137, 65, 25), "OK"},
        {"Panel1", "frnAbout", QRect(0, 0, 262, 132), nullptr},
        {"imgAbout", "Panel1", QRect(1, 1, 260, 130), nullptr},
    };
    for (const Place &p : places) {
        SCOPED_TRACE(p.name);
        auto *w = about.findChild<QWidget *>(p.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), p.parent);
        EXPECT_EQ(w->pos(), p.rect.topLeft());
        const std::string name = p.name;
        if (!p.rect.size().isEmpty()) {
            EXPECT_EQ(w->size(), p.rect.size());
        }
        if (auto *label = qobject_cast<QLabel *>(w); label && p.caption) {
            EXPECT_EQ(label->text(), p.caption);
        }
        if (name == "Button1") {
            EXPECT_EQ(about.Button1->text(), p.caption);
        } else {
            EXPECT_EQ(w->focusPolicy(), Qt::NoFocus); // OK alone takes the focus
        }
        // Searching backwards from position 0 can match only there, so this asks whether the name
        // starts with "Label".
        if (name.rfind("Label", 0) == 0) { // inside the panel's area
            EXPECT_TRUE(QRect(0, 0, 262, 132).contains(w->geometry()));
        }
    }
    EXPECT_EQ(about.imgAbout->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(about.imgAbout->hasScaledContents());
}

TEST_F(AboutWindow, WithoutPictureTheLabelsShowThroughTheEmptyPanel)
{
    // No picture file is written here, and a missing one must not be reported as an error.
    ShowAndInspect([&](TfrnAbout &about) {
        EXPECT_TRUE(about.isVisible());
        EXPECT_TRUE(about.imgAbout->pixmap().isNull());
        for (QLabel *label : {about.Label1, about.Label2, about.Label3, about.Label4})
            EXPECT_TRUE(label->isVisible());
        const QImage shot = about.grab().toImage();
        // isVisible() stays true for a label that another widget covers, so only the drawn pixels
        // prove that the text can be seen.
        EXPECT_LT(DarkestIn(shot, about.Label1->geometry()), 100) << "Label1 is hidden by the panel";
    });
    EXPECT_TRUE(m_reported.empty());
}

TEST_F(AboutWindow, SealedPictureCoversThePanelStretched)
{
    WritePicture(SealedPicture(zdtest::SolidRgbJpeg(40, 20, 200, 30, 30)));
    ShowAndInspect([&](TfrnAbout &about) {
        ASSERT_FALSE(about.imgAbout->pixmap().isNull());
        // The pixmap keeps the picture's own size; the stretch to 260 x 130, 6.5 times each way,
        // happens when it is painted.
        EXPECT_EQ(about.imgAbout->pixmap().size(), QSize(40, 20));
        const QImage shot = about.grab().toImage();
        // Where Label1 lies the picture's red shows, and no dark text.
        const QRgb atLabel = shot.pixel(about.Label1->geometry().center());
        // Wide limits around the 200 and 30 that went in, because JPEG does not keep colours
        // exactly.
        EXPECT_GT(qRed(atLabel), 150);
        EXPECT_LT(qGreen(atLabel), 80);
        // The picture's red has a grey value of about 88, while strokes of dark text would pull
        // the minimum down towards 0.
        EXPECT_GT(DarkestIn(shot, QRect(10, 10, 240, 110)), 20);
    });
    EXPECT_TRUE(m_reported.empty());
}

TEST_F(AboutWindow, BrokenPictureIsReportedOnceAndTheWindowOpensEmpty)
{
    // The first two files fail at decryption. The others decrypt and are refused as pictures,
    // including the one with no bytes at all, which is an error although a missing file is not.
    struct Case {
        const char *name;
        std::string file;
        const char *message;
    } cases[] = {
        {"notABlob", "eight by", "Decrypt stream error."},
        {"wrongLength", Seal("abc", ProtectedResources::PictureKey(), AES::Key128, 64), "Decrypt stream error."},
        {"notAJpeg", Seal("not a picture", ProtectedResources::PictureKey(), AES::Key128), "JPEG error #"},
        {"emptyPicture", SealedPicture({}), "JPEG error #"},
        // A few hundred bytes claiming 65500 x 65500 pixels: refused before the
        // picture is allocated.
        {"hugeDeclaredPicture",
         SealedPicture(zdtest::WithDeclaredSize(zdtest::SolidRgbJpeg(16, 16, 9, 9, 9), 65500, 65500)),
         "JPEG picture too large: 65500x65500 pixels"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so reports of the case before would spoil the count.
        m_reported.clear();
        WritePicture(c.file);
        bool visible = false;
        bool empty = false;
        ShowAndInspect([&](TfrnAbout &about) {
            visible = about.isVisible();
            empty = about.imgAbout->pixmap().isNull();
        });
        EXPECT_TRUE(visible);
        EXPECT_TRUE(empty);
        // Must stop the test on failure, because the next line reads the first element.
        ASSERT_EQ(m_reported.size(), 1u);
        // Compared by its start only, since the JPEG messages go on after the number sign.
        EXPECT_TRUE(m_reported[0].startsWith(c.message)) << m_reported[0].toStdString();
    }
}

TEST_F(AboutWindow, WithoutAnErrorBoxTheShowErrorLeavesAfterTheWindowIsGone)
{
    WritePicture("garbage!");
    // Runs inside ShowAboutWindow's event loop, when frnAbout is set; the click ends that loop.
    QTimer::singleShot(0, [] { frnAbout->Button1->click(); });
    try {
        ShowAboutWindow(nullptr);
        FAIL() << "no error";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Decrypt stream error.");
    }
    // The pointer has to be cleared on the way out by exception as well.
    EXPECT_EQ(frnAbout, nullptr);
}

TEST_F(AboutWindow, ClickOpensTheSealedWebAddressOncePerClick)
{
    // Each case but the first must open nothing. In longerThan255 the address has 29 + 100 = 129
    // characters, which take at least 258 hex digits. The last two decrypt correctly and are
    // refused for what they name.
    struct Case {
        const char *name;
        std::string config; // empty: no config.ini at all
        int clicks;
        std::vector<QString> opened;
    } cases[] = {
        {"address", "[system]\nurl=" + SealedText("https://zoduduzo.example.org/") + "\n", 2,
         {"https://zoduduzo.example.org/", "https://zoduduzo.example.org/"}},
        {"noConfig", "", 1, {}},
        {"noSystemSection", "[language]\nname=english.ini\n", 1, {}},
        {"emptyUrl", "[system]\nurl=\n", 1, {}},
        {"notHex", "[system]\nurl=zz" + SealedText("https://zoduduzo.example.org/") + "\n", 1, {}},
        {"longerThan255", "[system]\nurl=" + SealedText("https://zoduduzo.example.org/" + std::string(100, 'a')) + "\n",
         1, {}},
        {"wrongKey", "[system]\nurl=" + SealedText("https://zoduduzo.example.org/", ProtectedResources::PictureKey()) +
                         "\n", 1, {}},
        {"notAWebAddress", "[system]\nurl=" + SealedText("file:///etc/passwd") + "\n", 1, {}},
        {"program", "[system]\nurl=" + SealedText("/usr/bin/xterm") + "\n", 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the config.ini of the case before; when there is none, this does nothing.
        fs::remove(m_dir / "config.ini");
        if (!c.config.empty())
            WriteConfig(c.config);
        m_opened.clear();
        bool stillOpen = false;
        ShowAndInspect([&](TfrnAbout &about) {
            for (int i = 0; i < c.clicks; ++i)
                QTest::mouseClick(about.imgAbout, Qt::LeftButton);
            stillOpen = about.isVisible();
        });
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(m_opened, c.opened);
    }
    // Never cleared between the cases, so this covers them all: an unusable address is ignored
    // without a message.
    EXPECT_TRUE(m_reported.empty());
}

// Driven through the window system's own input path, which turns the second
// press into a double-click as a real mouse would.
TEST_F(AboutWindow, DoubleClickOnThePictureOpensTheAddressOnce)
{
    WriteConfig("[system]\nurl=" + SealedText("https://zoduduzo.example.org/") + "\n");
    ShowAndInspect([&](TfrnAbout &about) {
        QWindow *window = about.windowHandle();
        ASSERT_NE(window, nullptr);
        // The events go to the QWindow, so the point has to be in the window's coordinates, not
        // the picture's.
        const QPoint centre = about.imgAbout->mapTo(&about, about.imgAbout->rect().center());
        QTest::mouseDClick(window, Qt::LeftButton, {}, centre);
        EXPECT_EQ(m_opened.size(), 1u);
        // The 1000 ms wait comes before the press and keeps it from being joined to the
        // double-click.
        QTest::mouseClick(window, Qt::LeftButton, {}, centre, 1000); // a later, separate click
        EXPECT_EQ(m_opened.size(), 2u);
    });
}

// The expected place is the main window's corner plus half the difference in size, not below 0.
// For the first case that is 100 + (800 - 262) / 2 = 369 and 80 + (600 - 167) / 2 = 296. In the
// last, (201 - 262) / 2 is -30, giving 470, where rounding down would give 469.
TEST_F(AboutWindow, CentredOverTheMainWindowNeverBeyondTheTopLeft)
{
    // The About window is 262 x 167; neither window has a frame yet.
    struct Case {
        QRect main;
        QPoint expected;
    } cases[] = {
        {QRect(100, 80, 800, 600), QPoint(369, 296)},
        {QRect(0, 0, 200, 100), QPoint(0, 0)},         // would be (-31, -33)
        {QRect(37, 51, 263, 168), QPoint(37, 51)},     // half a pixel is dropped
        {QRect(500, 400, 201, 100), QPoint(470, 367)}, // odd negative differences round toward zero
    };
    for (const Case &c : cases) {
        QWidget main;
        main.setGeometry(c.main);
        // Declared after its parent, so it is destroyed first and the parent never tries to delete
        // an object on the stack.
        TfrnAbout about(&main);
        about.CentreOver(main);
        EXPECT_EQ(about.pos(), c.expected) << c.main.x() << "," << c.main.y();
    }
}

} // namespace

#ifdef ZD_SHIPPED_FOLDER
namespace {

TEST(ShippedResources, OpenInTheWindowBuiltWithThem)
{
    std::vector<QString> opened;
    // A plain TEST without the fixture, so it saves and restores the shared settings itself.
    const std::string savedProgramFolder = inifunc::ProgramFolder();
    inifunc::SetBasePath(ZD_SHIPPED_FOLDER);
    TfrnAbout::SetUrlOpener([&](const QUrl &url) { opened.push_back(url.toString()); });
    {
        // The inner block destroys the window before the opener and the folder are reset.
        TfrnAbout about;
        about.show();
        EXPECT_TRUE(about.showError().isEmpty()) << about.showError().toStdString();
        // Exactly the size of imgAbout, so the shipped picture is shown without stretching.
        EXPECT_EQ(about.imgAbout->pixmap().size(), QSize(260, 130));
        QTest::mouseClick(about.imgAbout, Qt::LeftButton);
    }
    TfrnAbout::SetUrlOpener({});
    inifunc::SetBasePath(savedProgramFolder);
    // A build with no address must open nothing on the click; otherwise exactly one address, the
    // one built in, is expected.
    if (std::string(ZD_SHIPPED_URL).empty())
        EXPECT_TRUE(opened.empty());
    else
        EXPECT_EQ(opened, std::vector<QString>{QStringLiteral(ZD_SHIPPED_URL)});
}

} // namespace
#endif
