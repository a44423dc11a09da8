// Under a German locale (made for the test with localedef) numbers still read
// and print with a point once Qt has started: Qt sets the user's locale, the
// kit puts numbers back to "C". Its own program: Qt starts once a process,
// and the locale must be in place before it does.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "JsonValue.h"
#include "frontend/kit/Movie.h"
#include "support/KitProgram.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

TEST(QmlLocale, NumbersKeepTheirPointUnderAGermanLocale) {
    TempAppData appData;
    TempDir locales;
    ASSERT_EQ(RunCommand({"localedef", "-i", "de_DE", "-f", "UTF-8", locales.Join("de_DE.UTF-8")}).exitCode, 0);
    ScopedEnv path("LOCPATH", locales.Path());
    ScopedEnv lang("LANG", "de_DE.UTF-8");
    ScopedEnv all("LC_ALL", "de_DE.UTF-8");
    // The locale is real: a comma before Qt starts.
    ASSERT_NE(setlocale(LC_ALL, ""), nullptr);
    ASSERT_STREQ(localeconv()->decimal_point, ",");
    setlocale(LC_ALL, "C");

    MovieLoader loader;
    Program program;
    loader.SetExternalInterface(&program);
    auto definition = loader.CreateMovie(BinaryDir() + "/tests/fixtures/kit-movie.gfx", 0);
    ASSERT_TRUE(definition);
    auto view = definition->CreateInstance();
    ASSERT_TRUE(view);
    view->Advance(0);

    EXPECT_EQ(std::strtof("1.5", nullptr), 1.5f);
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.2f", 2.25);
    EXPECT_STREQ(printed, "2.25");
    JsonValue parsed = JsonValue::Parse("[1.5]");
    JsonArray array = JsonArray::FromValue(parsed);
    double number = 0;
    ASSERT_TRUE(array.GetDouble(0, number));
    EXPECT_EQ(number, 1.5);
    UiValue text;
    ASSERT_TRUE(view->GetVariable("numberText", &text));
    EXPECT_EQ(text.GetString(), "1.5 2.25");
    const UiValue half = UiValue::Number(0.5);
    UiValue back;
    ASSERT_TRUE(view->Invoke("echo", &back, &half, 1));
    EXPECT_EQ(back.GetNumber(), 0.5);
}
