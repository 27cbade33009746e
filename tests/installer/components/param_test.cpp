/*
 * Checks the setting classes one by one, without a ParamManager: which values each type takes, the
 * form it stores, the text it shows on refusal, and how defaults, locks, branches and secrecy
 * behave. Settings mostly come from make(), which gives them texts and the engine, and
 * expectOffers() runs a table of values against them, with a new setting for each row. The fixture
 * provides an editable component to own the settings and the network addresses the local-address
 * type offers. Tests that need a locked or installed case build it themselves.
 */
#include "installer/components/param.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/installer/components/components_test_support.h"

namespace {

// Shown alone when a type has no closer reason; paths and passwords add " - " and a sentence to
// it.
const std::string kBad = "Bad value";

// Owns the component for as long as the test runs, which matters because the settings are given
// only a plain pointer to it.
class ParamTest : public ComponentsFixture {
protected:
    std::map<std::string, std::string> machineSettings() const override {
        // The comma-separated list becomes the choices of ParamLocalIP, numbered from item1 in
        // this order.
        return {{"ip_addresses", "10.0.0.5,192.168.1.7"}};
    }

    void SetUp() override {
        ComponentsFixture::SetUp();
        build_ = makeBuild(makeRelease("quorl"), catalog_xml::buildDescription());
        fresh_ = componentInMode(build_, "fresh", kComponentModeInstall);
        // The settings have to be editable, since setValue() raises an error on a read-only one
        // instead of returning false.
        fresh_->markForInstall();
    }

    // A setting of `fresh_` with the error message kBad.
    template <typename Setting, typename... Arguments>
    std::shared_ptr<Setting> make(Arguments... arguments) {
        // The component always comes first and the remaining arguments follow as given, so a call
        // names only what the type itself takes, such as the id and the limits.
        auto setting = std::make_shared<Setting>(fresh_.get(), arguments...);
        setting->setTexts("Name", "Description", kBad);
        setting->setEngine(&engine_);
        return setting;
    }

    BuildPtr build_;
    ZoComponentPtr fresh_;
};

// One offered value: whether it is taken, what is stored, and the text shown when refused.
struct Offer {
    std::string value;
    bool accepted;
    std::string stored;     // when accepted
    std::string errorText;  // when refused
};

// Takes a function that makes settings, not a setting: a refused value leaves the earlier one in
// place, so with a shared setting isSet() would stay true after the first accepted row.
void expectOffers(const std::function<ParamPtr()>& makeSetting, const std::vector<Offer>& offers) {
    for (const Offer& offer : offers) {
        ParamPtr setting = makeSetting();
        EXPECT_EQ(setting->setValue(offer.value), offer.accepted) << setting->getType() << " '" << offer.value << "'";
        // The text as typed is kept even when it is refused, so that it can be shown again for
        // correction.
        EXPECT_EQ(setting->getEnteredValue(), offer.value);
        EXPECT_EQ(setting->isValid(), offer.accepted);
        // Holds because each setting is new and has no branches. An accepted empty text counts as
        // set too.
        EXPECT_EQ(setting->isSet(), offer.accepted) << offer.value;
        if (offer.accepted)
            EXPECT_EQ(setting->getValue(), offer.stored) << offer.value;
        else
            EXPECT_EQ(setting->getErrorText(), offer.errorText) << setting->getType() << " '" << offer.value << "'";
    }
}

TEST_F(ParamTest, BooleansTakeYesAndNoWordsInAnyCase) {
    // Whatever the spelling, the stored form is "true" or "false", which is also the branch id
    // nested settings are filed under. Other common words such as "off" or "1" are refused.
    expectOffers([&] { return make<ParamBool>("flag"); }, {{"Yes", true, "true", ""},
                                                           {"Y", true, "true", ""},
                                                           {"TRUE", true, "true", ""},
                                                           {"no", true, "false", ""},
                                                           {"N", true, "false", ""},
                                                           {"off", false, "", kBad},
                                                           {"1", false, "", kBad}});
}

TEST_F(ParamTest, ChoicesAreMatchedExactly) {
    // The value is compared with the ids, not the labels: "Verbose" is a label here and is
    // refused, as is the empty text.
    expectOffers(
        [&] {
            return make<ParamEnum>("level", ParamEnum::Choices{{"normal", "Normal"}, {"verbose", "Verbose"}});
        },
        {{"verbose", true, "verbose", ""}, {"Verbose", false, "", kBad}, {"", false, "", kBad}});
    // Without choices there is nothing a value could match.
    expectOffers([&] { return make<ParamEnum>("empty"); }, {{"anything", false, "", kBad}});
}

TEST_F(ParamTest, LocalAddressesBecomeNumberedChoicesAndAll) {
    // The second argument adds the entry "all" after the numbered addresses; without it only the
    // two addresses remain.
    auto addresses = make<ParamLocalIP>("ip", true);
    EXPECT_EQ(addresses->getChoices(),
              (ParamEnum::Choices{{"item1", "10.0.0.5"}, {"item2", "192.168.1.7"}, {"all", "Use all IP addresses"}}));
    EXPECT_EQ(addresses->getType(), "local-ip");
    EXPECT_TRUE(addresses->setValue("item2"));
    EXPECT_FALSE(addresses->setValue("10.0.0.5"));
    EXPECT_EQ(make<ParamLocalIP>("ip", false)->getChoices().size(), 2u);
}

TEST_F(ParamTest, WindowsPathsAreCheckedAsWindowsPathsWhateverTheHost) {
    // host() gives the place on the test machine for a Windows path, so the directory and the file
    // below exist for the checks on any system.
    std::filesystem::create_directories(host("C:\\Existing"));
    std::ofstream(host("C:\\Existing\\file.txt")) << "x";
    const std::string prefix = kBad + " - ";
    expectOffers([&] { return make<ParamPath>("dir", false); },
                 {{"C:\\Data\\", true, "C:\\Data", ""},
                  {"d:/Data", false, "",
                   prefix + "The specified path contains unsupported characters. Only Latin "
                            "alphabet characters are supported."},
                  {"C:\\Program Files (x86)\\Quorl-2", true, "C:\\Program Files (x86)\\Quorl-2", ""},
                  {"C:\\my.dir", false, "",
                   prefix + "The specified path contains unsupported characters. Only Latin "
                            "alphabet characters are supported."},
                  {"C:\\", false, "",
                   prefix + "The specified path contains unsupported characters. Only Latin "
                            "alphabet characters are supported."},
                  {"C:", false, "", prefix + "The specified path is not full. Please specify a full path."},
                  {"C:Data", false, "", prefix + "The specified path is not full. Please specify a full path."},
                  {"Data", false, "", prefix + "The specified path is not full. Please specify a full path."},
                  {"\\Data", false, "", prefix + "The specified path is not full. Please specify a full path."},
                  {"C:\\Existing\\file.txt", false, "", prefix + "The specified path is not a directory."}});
    expectOffers([&] { return make<ParamPath>("dir", true); },
                 {{"C:\\Existing", true, "C:\\Existing", ""},
                  {"C:\\Missing", false, "", prefix + "The specified path does not exist."}});
    // A network path needs both server and share. This function also takes forward slashes, which
    // explains why d:/Data above is refused for its characters and not as incomplete.
    EXPECT_TRUE(isAbsoluteWindowsPath("\\\\server\\share"));
    EXPECT_FALSE(isAbsoluteWindowsPath("\\\\server"));
    EXPECT_TRUE(isAbsoluteWindowsPath("z:/x"));
}

TEST_F(ParamTest, HostNamesNeedTwoLabelsOrExactlyADottedQuad) {
    const std::string longName = std::string(250, 'a') + ".bcdef";
    expectOffers([&] { return make<ParamHostname>("host"); }, {{"abcde.fghijk", true, "abcde.fghijk", ""},
                                                               {"mail.example.com", true, "mail.example.com", ""},
                                                               {"10.0.0.5", true, "10.0.0.5", ""},
                                                               {"single", false, "", kBad},
                                                               {"-bad.example.com", false, "", kBad},
                                                               {"server 10.0.0.5 here", false, "", kBad},
                                                               {"10.0.0.5; rm", false, "", kBad},
                                                               {longName, false, "", kBad},
                                                               {"localhost.rev", false, "", kBad},
                                                               {"5.0.0.10.in-addr.arpa", false, "", kBad}});
    // Guards the test value itself: 250 letters, a dot and five more letters make 256.
    ASSERT_EQ(longName.size(), 256u);
    expectOffers([&] { return make<ParamDomain>("domain"); }, {{"example.com", true, "example.com", ""},
                                                               {"10.0.0.5", true, "10.0.0.5", ""},
                                                               {"under_score.com", false, "", kBad},
                                                               {"localhost.rev", false, "", kBad}});
}

TEST_F(ParamTest, AddressesAndNumbers) {
    // A scheme is needed, even if the rest could be an address.
    expectOffers([&] { return make<ParamUrl>("url"); },
                 {{"http://example.com/", true, "http://example.com/", ""}, {"example.com/x", false, "", kBad}});
    // Exactly one "@" is expected, with text on both sides of it.
    expectOffers([&] { return make<ParamEmail>("mail"); }, {{"admin@example.com", true, "admin@example.com", ""},
                                                            {"a@b@c", false, "", kBad},
                                                            {"@example.com", false, "", kBad},
                                                            {"admin@", false, "", kBad}});
    // The lower limit itself is allowed, 0 and 99999 fall outside. The text is stored as typed, so
    // "+65535" keeps its sign, and an empty text passes despite the limits. Digits that go beyond
    // a signed 64-bit integer are refused rather than wrapped around into the range.
    expectOffers([&] { return make<ParamInteger>("port", "1", "65535"); },
                 {{"8880", true, "8880", ""},
                  {"1", true, "1", ""},
                  {"+65535", true, "+65535", ""},
                  {"", true, "", ""},
                  {"-7", false, "", kBad},
                  {"0", false, "", kBad},
                  {"99999", false, "", kBad},
                  {"80a", false, "", kBad},
                  {"99999999999999999999", false, "", kBad}});
    // Empty limits mean no limit, so negative numbers pass.
    expectOffers([&] { return make<ParamInteger>("offset", "", ""); }, {{"-7", true, "-7", ""}});
    // A limit that is not a number makes the setting refuse even a sound value; it is not treated
    // as missing.
    expectOffers([&] { return make<ParamInteger>("port", "one", ""); }, {{"8880", false, "", kBad}});
    // One number somewhere in the text is enough: "about 3" is accepted and stored whole, "none"
    // has no number at all.
    expectOffers([&] { return make<ParamFloat>("ratio", "", ""); },
                 {{"2.5", true, "2.5", ""}, {"about 3", true, "about 3", ""}, {"none", false, "", kBad}});
    // The lower limit belongs to the range: 1.5 passes, 1.4 does not.
    expectOffers([&] { return make<ParamFloat>("ratio", "1.5", "2"); },
                 {{"1.5", true, "1.5", ""}, {"1.4", false, "", kBad}, {"2.1", false, "", kBad}});
}

TEST_F(ParamTest, StringsCountBytesAndPasswordsCountUtf16Units) {
    const std::string cyrillic = "\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe";  // four letters, eight bytes
    // Lengths from 3 to 6 are allowed: "ab" has 2 and "abcdefg" has 7. "adm1n" has a fitting
    // length and fails on the pattern, while the Cyrillic word is both too long with its eight
    // bytes and outside the pattern.
    expectOffers([&] { return make<ParamString>("login", "3", "6", "^[a-z]+$"); }, {{"admin", true, "admin", ""},
                                                                                    {"ab", false, "", kBad},
                                                                                    {"abcdefg", false, "", kBad},
                                                                                    {"adm1n", false, "", kBad},
                                                                                    {cyrillic, false, "", kBad}});
    expectOffers([&] { return make<ParamString>("login", "abc", "", ""); }, {{"anything", false, "", kBad}});

    const std::string prefix = kBad + " - ";
    // The limit counts as long enough: "secret12" has exactly 8 characters.
    expectOffers(
        [&] { return make<ParamPassword>("pass", "8", "", "", ""); },
        {{"secret12", true, "secret12", ""},
         {"abc", false, "",
          prefix + "The specified password is too short. The password should be at least 8 characters long."}});
    // The same Cyrillic word fits a limit of 4, because each of its letters is one UTF-16 unit. "a
    // b" is short enough, so its refusal comes from the pattern and has its own sentence.
    expectOffers([&] { return make<ParamPassword>("pass", "", "4", "^[^ ]+$", ""); },
                 {{cyrillic, true, cyrillic, ""},
                  {"abcde", false, "",
                   prefix + "The specified password is too long. The password should be no longer than 4 characters."},
                  {"a b", false, "", prefix + "The specified password contains unsupported symbols."}});
    // A limit that is not a number leads to the general sentence, since neither "too short" nor
    // "too long" could be told.
    expectOffers(
        [&] { return make<ParamPassword>("pass", "x", "", "", ""); },
        {{"anything", false, "", prefix + "The specified password could not be validated for an unknown reason."}});
}

TEST_F(ParamTest, PasswordsCanBeHeldToTheSystemPolicy) {
    const std::string prefix = kBad + " - ";
    // The last argument switches the policy check on; the passwords above leave it empty and are
    // held only to their own limits. "alllowercase" is long enough and fails for its complexity
    // alone, so the two reasons are told apart.
    expectOffers([&] { return make<ParamPassword>("pass", "", "", "", "Administrator"); },
                 {{"Str0ng!Pass", true, "Str0ng!Pass", ""},
                  {"abc", false, "",
                   prefix + "The specified password does not meet the password policy requirements because it is too "
                            "short."},
                  {"alllowercase", false, "",
                   prefix + "The specified password does not meet the password policy requirements because it is not "
                            "complex enough."}});
}

TEST_F(ParamTest, QuotesAndLineBreaksAreRefusedWhateverTheType) {
    // Values reach command lines and installer properties inside double quotes.
    for (const std::string& value : {std::string("ab\"cd"), std::string("ab\rcd"), std::string("ab\ncd")}) {
        // None of these has a limit or a pattern, so the refusal has to come from the check shared
        // by the types. They are made anew for each value, which keeps isSet() false at the start.
        std::vector<ParamPtr> settings = {make<ParamString>("s", "", "", ""), make<ParamStatic>("t"),
                                          make<ParamHidden>("h"), make<ParamPassword>("p", "", "", "", ""),
                                          make<ParamPath>("d", false)};
        for (const ParamPtr& setting : settings) {
            EXPECT_FALSE(setting->setValue(value)) << setting->getType();
            // Even paths and passwords show the plain message here, without the added reason they
            // give for their own checks.
            EXPECT_EQ(setting->getErrorText(), kBad) << setting->getType();
            EXPECT_FALSE(setting->isSet());
        }
    }
    auto path = make<ParamPath>("d", false);
    // Leaves the reason "not full" behind, so that the next refusal has something to replace.
    EXPECT_FALSE(path->setValue("C:"));
    EXPECT_FALSE(path->setValue("C:\\a\"b"));
    EXPECT_EQ(path->getErrorText(), kBad);  // the earlier reason does not stay
}

TEST_F(ParamTest, ARefusedValueKeepsTheEarlierOne) {
    auto setting = make<ParamInteger>("port", "", "");
    EXPECT_TRUE(setting->setValue("80"));
    EXPECT_FALSE(setting->setValue("eighty"));
    // The two pairs of questions differ: getValue() and isSet() speak of the last accepted value,
    // 80, while getEnteredValue() and isValid() speak of the last offer, "eighty".
    EXPECT_EQ(setting->getValue(), "80");
    EXPECT_EQ(setting->getEnteredValue(), "eighty");
    EXPECT_TRUE(setting->isSet());
    EXPECT_FALSE(setting->isValid());
}

TEST_F(ParamTest, SettingsOfInstalledComponentsAndLockedOnesAreReadOnly) {
    ZoComponentPtr installed = componentInMode(build_, "installed", kComponentModeUpgrade);
    // Made without make(), because the owner has to be the installed component and not fresh_.
    auto setting = std::make_shared<ParamString>(installed.get(), "s", "", "", "");
    EXPECT_TRUE(setting->is_readonly());
    try {
        // A wrong value is answered with false, but a change to a read-only setting is a mistake
        // of the caller and raises an internal error.
        setting->setValue("new");
        FAIL() << "a read-only setting changed";
    } catch (const error& failure) {
        EXPECT_EQ(failure.text(), "Param::setValue: try to change read-only param\n");
        EXPECT_EQ(failure.getClass(), kErrorInternal);
    }
    // The refusal comes before the text is noted, so not even the entered value changes.
    EXPECT_EQ(setting->getEnteredValue(), "");

    auto locked = make<ParamString>("s", "", "", "");
    TiXmlElement element("read-setting-value");
    TiXmlElement value("value");
    value.SetAttribute("text", "found");
    // TinyXML inserts a copy of the node, so the attribute has to be set before this line.
    element.InsertEndChild(value);
    // The true asks for a lock, and as detection finds a value, the setting becomes read-only
    // although its component is being installed.
    locked->readDefaultValue(tinybind::Element(&element), true);
    EXPECT_TRUE(locked->isDetected());
    EXPECT_TRUE(locked->is_readonly());
    EXPECT_EQ(locked->getDefault(), "found");
}

TEST_F(ParamTest, DefaultsAndTheirAbsence) {
    auto setting = make<ParamString>("admin_login", "", "", "");
    // Without value and default this gives an empty text, whereas getDefault() treats the same
    // state as an error. Callers of the latter have to ask hasDefault() first.
    EXPECT_EQ(setting->getValueOrDefault(), "");
    EXPECT_EQ(errorText([&] { setting->getDefault(); }),
              "Param::getDefault - default value is not set for opton admin_login\n");
    setting->setDefault("admin");
    EXPECT_EQ(setting->getValueOrDefault(), "admin");
    setting->setValue("root");
    // The value wins once there is one; the default "admin" is only the fallback.
    EXPECT_EQ(setting->getValueOrDefault(), "root");

    // Nothing detected: nothing changes.
    TiXmlElement nothing("read-setting-value");
    auto undetected = make<ParamString>("s", "", "", "");
    // A lock is asked for here too, but it takes hold only together with a found value, so the
    // setting stays open for an answer.
    undetected->readDefaultValue(tinybind::Element(&nothing), true);
    EXPECT_FALSE(undetected->hasDefault());
    EXPECT_FALSE(undetected->is_readonly());
}

TEST_F(ParamTest, BranchesDecideWhetherASettingWithThemIsSet) {
    auto flag = make<ParamBool>("use_ssl");
    auto certificate = make<ParamString>("certificate", "", "", "");
    // From here on the answer "true" needs the certificate as well. "false" has no branch and is
    // complete in itself; "yes" is stored as "true", picks the branch and leaves the flag unset
    // until the certificate has a value.
    flag->addToBranch("true", certificate);
    EXPECT_FALSE(flag->isSet());
    flag->setValue("false");
    EXPECT_TRUE(flag->isSet());
    flag->setValue("yes");
    EXPECT_FALSE(flag->isSet());
    certificate->setValue("server.pem");
    EXPECT_TRUE(flag->isSet());
    EXPECT_EQ(flag->getBranchIds(), std::vector<std::string>{"true"});
    // Asking for a branch that was never filled is an internal error, not an empty list, so
    // getBranchIds() has to be consulted before.
    EXPECT_NE(errorText([&] { flag->getBranch("false"); }).find("An internal error occured"), std::string::npos);

    auto group = std::make_shared<ParamGroup>(fresh_.get());
    EXPECT_EQ(group->getId(), "__SUBGROUP");
    // A group has no answer of its own: it starts out unset, and it takes any text without
    // complaint.
    EXPECT_FALSE(group->isSet());
    EXPECT_TRUE(group->setValue("anything"));
}

TEST_F(ParamTest, SecretsAreKnownByTypeBehaviourOrId) {
    struct Case {
        ParamPtr setting;
        bool secret;
    };
    // The ids of the first two are no secret names: their type and behaviour decide.
    auto secure = make<ParamString>("api_key", "", "", "");
    // The same id, "api_key", appears twice in the table: secret with this behaviour, not secret
    // without it.
    secure->setBehaviour(Param::kSecure);
    // The telling words may stand anywhere in the id and in any case, as in "db_Password_hint" and
    // "Oauth_Token". "admin_key" has none of them and is secret through its type.
    const std::vector<Case> cases = {
        {make<ParamPassword>("admin_key", "", "", "", ""), true},  {secure, true},
        {make<ParamString>("db_Password_hint", "", "", ""), true}, {make<ParamHidden>("mysql_password"), true},
        {make<ParamString>("db_pwd", "", "", ""), true},           {make<ParamString>("Oauth_Token", "", "", ""), true},
        {make<ParamString>("client_secret", "", "", ""), true},    {make<ParamString>("api_key", "", "", ""), false},
        {make<ParamString>("login", "", "", ""), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.setting->isSecret(), c.secret) << c.setting->getId();
        // The five letters of "value" become a single asterisk, so the length is not shown either.
        EXPECT_EQ(c.setting->shownValue("value"), c.secret ? "*" : "value");
    }
}

// The sample build's expected lists in the manager tests contain these words literally, so
// changing one of them means changing it there too.
TEST_F(ParamTest, TypeWords) {
    EXPECT_EQ(std::make_shared<ParamGroup>(fresh_.get())->getType(), "__group_no_type__doh1Oolo__");
    EXPECT_EQ(make<ParamHidden>("h")->getType(), "__type_hidden__tei9Rae9__");
    EXPECT_EQ(make<ParamStatic>("t")->getType(), "static-text");
    EXPECT_EQ(make<ParamHostname>("h")->getType(), "host-name");
    EXPECT_EQ(make<ParamDomain>("d")->getType(), "domain-name");
}

}  // namespace
