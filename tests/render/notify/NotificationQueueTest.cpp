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

}  // namespace
