// The window manager's notification list on its clock.
#include <gtest/gtest.h>

#include "render/Velloc.h"
#include "tests/render/wm/WmDesk.h"

namespace {

TEST(NotificationQueue, ShowKeepsTheFourNewestAndExpireFollowsTheClock) {
    WmDesk d;
    g_deskNow = 10.0;
    for (int i = 1; i <= 5; ++i) d.wm().ShowNotification(i % 4, "t" + std::to_string(i), "", i == 5 ? 100 : 2000);
    auto& list = d.wm().Notifications;
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list.front().Title, "t2");
    EXPECT_EQ(list.front().Id, 2u);
    EXPECT_EQ(list.back().Id, 5u);
    EXPECT_EQ(list.back().Start, 10000u);
    EXPECT_EQ(list.back().Duration, 250u);
    EXPECT_EQ(d.wm().NextNotificationId, 6u);

    struct Step {
        double now;
        std::size_t left;
    };
    const Step steps[] = {{10.25, 4}, {10.251, 3}, {12.0, 3}, {12.001, 0}};
    for (const Step& s : steps) {
        g_deskNow = s.now;
        d.wm().ExpireNotifications();
        EXPECT_EQ(list.size(), s.left) << s.now;
    }
}

// A notice with an action takes a left click on it where the last frame
// drew it: the window under it gets nothing, the notice goes, and the
// application reads its action once. A notice without one, and a click
// beside it, leave the click to the window.
TEST(NotificationQueue, ANoticeWithAnActionTakesTheClickOnIt) {
    WmDesk d;
    g_deskNow = 10.0;
    d.AddWindow(1, -1, 1, 1, -1);
    Velloc& wm = d.wm();
    wm.ShowNotification(0, "Private message", "bob: hello", 7000, "pm:bob");
    wm.ShowNotification(0, "Server message", "restart soon", 7000);
    // Where the last frame drew the one that takes clicks (window pixels, y
    // up from the bottom): the top right corner.
    wm.ClickableNotifications = {{wm.Notifications[0].Id, 1200, 700, 1580, 880}};
    const auto click = [&](int x, int y) {
        d.MoveTo(x, y);
        wm.MouseProcessing();
        d.Press(SDL_BUTTON_LEFT);
        wm.MouseProcessing();
        d.Release(SDL_BUTTON_LEFT);
        wm.MouseProcessing();
        return d.TakeLog().find("GLWindow::EventMouseClick(), WindowID = 1") != std::string::npos;
    };
    d.TakeLog();
    EXPECT_TRUE(click(1100, 450));  // beside it: the window's
    EXPECT_TRUE(wm.TakeNotificationClicks().empty());
    EXPECT_FALSE(click(1300, 100));  // on it (900 - 100 = 800 up): the notice's
    EXPECT_EQ(wm.TakeNotificationClicks(), std::vector<std::string>{"pm:bob"});
    EXPECT_TRUE(wm.TakeNotificationClicks().empty());
    ASSERT_EQ(wm.Notifications.size(), 1u);
    EXPECT_EQ(wm.Notifications[0].Title, "Server message");
    EXPECT_TRUE(wm.ClickableNotifications.empty());
    EXPECT_TRUE(click(1300, 100));  // gone: the window's again
}

}  // namespace
