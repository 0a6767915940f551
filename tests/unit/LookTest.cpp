/*
 * Checks that the layout direction comes from the translation the application would really use, so
 * a right-to-left user language without one keeps the left-to-right layout.
 */
#include <gtest/gtest.h>

#include "ui/Brand.hpp"

using namespace ambrelle;

TEST(Look, LayoutFollowsTheApplicationsOwnTranslations) {
    const std::set<std::string> ours{"en", "de", "ar", "pt_BR"};
    struct Case {
        std::vector<std::string> user;
        std::string want;
    } cases[] = {
        {{"ar_EG.UTF-8", "ar_EG", "ar", "C"}, "ar"},
        {{"he_IL.UTF-8", "he", "C"}, "en"},  // no Hebrew translation: the app stays left to right
        {{"fr_FR", "fr", "de", "C"}, "de"},
        {{"pt_BR.UTF-8", "pt_BR", "pt"}, "pt_BR"},
        {{"pt_PT", "pt"}, "en"},
        {{"C", "POSIX"}, "en"},
        {{}, "en"},
    };
    // The user's list is tried in order: fr_FR and fr match nothing in ours, so de wins over the
    // en fallback.
    for (const auto& c : cases) {
        const std::string got = Brand::preferredLocalisation(c.user, ours);
        EXPECT_EQ(got, c.want) << (c.user.empty() ? "" : c.user[0]);
    }
    EXPECT_TRUE(Brand::rightToLeftFor(Brand::preferredLocalisation({"ar_EG"}, ours)));
    EXPECT_FALSE(Brand::rightToLeftFor(Brand::preferredLocalisation({"he_IL"}, ours)));
}
