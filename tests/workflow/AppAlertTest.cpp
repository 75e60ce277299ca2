#include "workflow/AppAlertPresenter.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <thread>

using namespace lumvar;

namespace {

TEST(AppAlertTest, PresetsHaveTheirTextsAndKeepTheirIdentity)
{
    const struct
    {
        const AppAlert &(*preset)();
        const char *title;
        const char *message;
    } cases[] = {
        {&AppAlert::clipLoadFailed, "Couldn't load clip",
         "Couldn't read this video. Drop a clip from the Final Cut Pro library."},
        {&AppAlert::unsupportedFile, "Unsupported file", "Only MP4 and MOV videos can be used as a source clip."},
        {&AppAlert::notAVideo, "Not a video", "This file has no video. Drop an MP4 or MOV clip from Final Cut Pro."},
        {&AppAlert::clipPrepareFailed, "Couldn't prepare clip",
         "The clip couldn't be trimmed and compressed for upload. Try a different MP4 or MOV."},
    };
    QSet<QUuid> ids;
    for (const auto &row : cases) {
        // The first read may come from a worker thread (the validator runs there).
        AppAlert fromWorker;
        std::thread([&] { fromWorker = row.preset(); }).join();
        const AppAlert &alert = row.preset();
        EXPECT_EQ(alert.title, QString::fromUtf8(row.title));
        EXPECT_EQ(alert.message, QString::fromUtf8(row.message));
        EXPECT_EQ(alert.dismissTitle, QStringLiteral("OK"));
        EXPECT_EQ(fromWorker, alert);
        EXPECT_FALSE(alert.id.isNull());
        ids.insert(alert.id);
    }
    EXPECT_EQ(ids.size(), 4);
    EXPECT_NE(AppAlert::notAVideo(), AppAlert::clipLoadFailed());
}

TEST(AppAlertPresenterTest, ShowsOneAlertAtATime)
{
    AppAlertPresenter presenter;
    QSignalSpy changed(&presenter, &AppAlertPresenter::currentChanged);
    EXPECT_EQ(presenter.current(), std::nullopt);

    presenter.setCurrent(AppAlert::clipLoadFailed());
    presenter.setCurrent(AppAlert::clipLoadFailed()); // raised again: still the one alert, equal
    EXPECT_EQ(presenter.current(), AppAlert::clipLoadFailed());

    presenter.setCurrent(AppAlert::clipPrepareFailed());
    presenter.setCurrent(AppAlert::notAVideo()); // replaces, no queue
    EXPECT_EQ(presenter.current(), AppAlert::notAVideo());

    presenter.setCurrent(std::nullopt); // one dismissal leaves nothing
    EXPECT_EQ(presenter.current(), std::nullopt);
    EXPECT_EQ(changed.count(), 5);

    EXPECT_EQ(&AppAlertPresenter::shared(), &AppAlertPresenter::shared());
    EXPECT_EQ(AppAlertPresenter::shared().current(), std::nullopt);
}

} // namespace
