// Saved state: rejection of empty, random, truncated and malformed streams
// without touching a parameter; byte-identical save, load, save through
// streams that move a few bytes at a time; failing streams; states written by
// the framework before our entry layer; a comma-decimal process locale.
#include "CommaLocale.hpp"
#include "Conformance.hpp"

#include "clap/ext/state.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <map>
#include <random>
#include <sstream>

#ifndef _WIN32
#include <filesystem>
#include <unistd.h>
#endif

using namespace quolva;
using namespace quolva::conformance;

namespace {

using Bytes = std::vector<uint8_t>;

// Fixture shared by the state tests; each test reads its module case through GetParam(), so every
// check runs against that module's busy events, fixture file and fixture values.
class State : public ModuleTest
{
protected:
    // Applies the module's busy events, so a saved state differs from the defaults. A failed flush
    // is only a non-fatal expectation and the handle is still returned; if open fails, the empty
    // handle comes back and callers stop at their ASSERT_TRUE.
    Plugin openBusy() const
    {
        Plugin p = open();
        if (p)
        {
            EXPECT_TRUE(p->flush(GetParam().busy)) << p->lastError();
        }
        return p;
    }

    Bytes save(host::Instance& p, size_t chunk = 0) const
    {
        Bytes bytes;
        // A failing save is recorded without stopping the test, and whatever bytes were gathered
        // are still returned, so the caller's comparison shows what went wrong.
        EXPECT_TRUE(p.saveState(bytes, chunk)) << p.lastError();
        return bytes;
    }

    // The load must fail and leave every parameter as it was.
    static void expectRejected(host::Instance& p, const Bytes& bytes, size_t chunk, const std::string& what)
    {
        // Snapshot taken before the load, so a loader that applied some entries before finding the
        // damage is caught as well as one that returned true.
        const std::vector<double> before = parameterValues(p);
        EXPECT_FALSE(p.loadState(bytes, chunk)) << what << " was accepted";
        EXPECT_EQ(parameterValues(p), before) << what << " changed parameters";
    }

    std::vector<uint8_t> fixture() const { return readFile(dataDir() + "/" + GetParam().stateFixture); }

    void expectFixtureValues(host::Instance& p) const
    {
        const std::vector<double>& expected = GetParam().stateFixtureValues;
        const std::vector<double> values = parameterValues(p);
        // Asserted first so the loop below can index both vectors; the values are compared
        // exactly, with no tolerance.
        ASSERT_EQ(values.size(), expected.size());
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(values[i], expected[i]) << "parameter " << i;
    }
};
QUOLVA_FOR_EACH_MODULE(State);

// Copies every char, embedded NULs included, as long as the string was built with an explicit
// length.
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes randomBytes(size_t size, uint32_t seed)
{
    // Each byte is the low 8 bits of one mt19937 output, and a fixed seed gives the same stream
    // every run, so a rejected input can be reproduced.
    Bytes out(size);
    std::mt19937 rng(seed);
    for (uint8_t& b : out)
        b = static_cast<uint8_t>(rng());
    return out;
}

// (symbol, value text) pairs of a saved state, in order.
std::vector<std::pair<std::string, std::string>> entries(const Bytes& bytes)
{
    // Field 0 starts empty. Each NUL opens a new field and 0xFE ends the scan, so field 0 holds
    // the begin marker and the pairs start at field 1.
    std::vector<std::string> fields(1);
    for (uint8_t c : bytes)
    {
        if (c == 0xFE)
            break;
        if (c == 0)
            fields.emplace_back();
        else
            fields.back().push_back(static_cast<char>(c));
    }
    std::vector<std::pair<std::string, std::string>> out;
    // The bound drops the end marker and the empty field after its NUL. For "B\0s\0v\0E\0"
    // followed by 0xFE, fields are B, s, v, E and an empty one; i=1 gives (s, v), and i=3 fails 5
    // < 5.
    for (size_t i = 1; i + 2 < fields.size(); i += 2)
        out.emplace_back(fields[i], fields[i + 1]);
    return out;
}

double numberIn(const std::string& text)
{
    // Parses with the classic locale, so "0.25" reads the same under a comma-decimal process
    // locale. Only the leading number is read, and 0 comes back when none parses.
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double v = 0.0;
    in >> v;
    return v;
}

// A host stream that takes at most three bytes per call and, once `limit`
// bytes have gone through, answers `failure` (an error, or no progress).
struct FailingOut
{
    // Its ctx is this object, so a FailingOut must stay where it was built while the stream is in
    // use; a copy would still point at the original.
    clap_ostream_t stream;
    size_t limit;
    // Returned unchanged once limit bytes are taken: a negative value reports an error, and 0
    // reports that no byte was accepted.
    int64_t failure;
    Bytes taken;

    FailingOut(size_t lim, int64_t fail) : stream { this, &FailingOut::write }, limit(lim), failure(fail) {}

    static int64_t CLAP_ABI write(const clap_ostream_t* s, const void* buffer, uint64_t size)
    {
        auto* self = static_cast<FailingOut*>(s->ctx);
        if (self->taken.size() >= self->limit)
            return self->failure;
        // The check above keeps taken below limit, so the subtraction cannot wrap. With limit 10,
        // 9 bytes taken and 100 offered, n is 1 and the next call returns failure.
        const size_t n = static_cast<size_t>(std::min<uint64_t>({ size, 3, self->limit - self->taken.size() }));
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        self->taken.insert(self->taken.end(), bytes, bytes + n);
        return static_cast<int64_t>(n);
    }
};

// A host stream that hands out `data` five bytes at a time and fails (-1)
// once `limit` bytes have been read.
struct FailingIn
{
    clap_istream_t stream;
    // Held by reference, so the vector must outlive the stream, and limit must not exceed its
    // size, since reads copy from data up to limit.
    const Bytes& data;
    size_t limit;
    size_t pos = 0;

    FailingIn(const Bytes& d, size_t lim) : stream { this, &FailingIn::read }, data(d), limit(lim) {}

    static int64_t CLAP_ABI read(const clap_istream_t* s, void* buffer, uint64_t size)
    {
        auto* self = static_cast<FailingIn*>(s->ctx);
        // Even with limit equal to data.size(), the read after the last byte answers -1 rather
        // than 0, so the loader meets an error instead of a clean end of stream.
        if (self->pos >= self->limit)
            return -1;
        const size_t n = static_cast<size_t>(std::min<uint64_t>({ size, 5, self->limit - self->pos }));
        std::memcpy(buffer, self->data.data() + self->pos, n);
        self->pos += n;
        return static_cast<int64_t>(n);
    }
};

} // namespace

TEST_P(State, EmptyAndRandomStreamsAreRejected)
{
    auto p = openBusy();
    ASSERT_TRUE(p);
    // Each stream is tried whole and split into 4093-byte pieces.
    const std::pair<std::string, Bytes> streams[] = {
        { "an empty stream", {} },
        { "a lone terminator", { 0xFE } },
        { "64 KiB of random bytes", randomBytes(64 << 10, 1) },
        { "2 MiB of random bytes", randomBytes(2 << 20, 2) },
        { "5 MiB of random bytes", randomBytes(5 << 20, 3) },
        { "the begin marker and 3 MiB of random bytes",
          [] { Bytes b = bytesOf(std::string("__dpf_parameters_begin__", 25)); Bytes r = randomBytes(3 << 20, 4);
               // The 25-byte string keeps the literal's closing NUL, so the marker ends its field
               // as in a real save before the random tail begins.
               b.insert(b.end(), r.begin(), r.end()); return b; }() },
    };
    for (const auto& [what, bytes] : streams)
        for (size_t chunk : { size_t(0), size_t(4093) })
            expectRejected(*p, bytes, chunk, what);
}

TEST_P(State, TruncatedStatesAreRejected)
{
    auto p = openBusy();
    ASSERT_TRUE(p);
    const Bytes saved = save(*p);
    // A state of at least three bytes is needed so that there is something before the closing 0xFE
    // and NUL pair.
    ASSERT_GT(saved.size(), 2u);
    // A fresh instance keeps its defaults through every rejected cut. For a 100-byte state, the
    // lengths 0 to 98 must fail, odd lengths in 7-byte pieces, and the 99 bytes without the final
    // NUL must load p's values.
    auto q = open();
    ASSERT_TRUE(q);
    // Every cut before the terminator byte; only the NUL after it may go.
    for (size_t length = 0; length + 1 < saved.size(); ++length)
        expectRejected(*q, Bytes(saved.begin(), saved.begin() + length), length % 2 ? 7 : 0,
                       "the first " + std::to_string(length) + " bytes");
    ASSERT_TRUE(q->loadState(Bytes(saved.begin(), saved.end() - 1)));
    EXPECT_EQ(parameterValues(*q), parameterValues(*p));
}

TEST_P(State, MalformedStatesAreRejected)
{
    auto p = open();
    ASSERT_TRUE(p);
    // A parameter without the integer hint; the framework reports its symbol
    // as the parameter's module path.
    const host::ParamInfo last = p->params().back();
    const std::string symbol = last.module;
    // The lengths keep the NUL that ends each marker field: 24 characters plus NUL for begin, 22
    // plus NUL for end; close is 0xFE followed by NUL.
    const std::string begin("__dpf_parameters_begin__\0", 25);
    const std::string end("__dpf_parameters_end__\0", 23);
    const std::string close("\xfe\0", 2);
    const auto entry = [&](const std::string& key, const std::string& value) {
        return key + std::string(1, '\0') + value + std::string(1, '\0');
    };
    // The well-formed frame is begin + good + end + close; each case below differs from it in one
    // way.
    const std::string good = entry(symbol, "1.5");

    // 1e39 is beyond float's largest finite value of about 3.4e38; the comma case must fail
    // whatever the process locale is.
    const std::pair<const char*, std::string> cases[] = {
        { "no begin marker", good + end + close },
        { "a misspelt begin marker", "__dpf_parameters_begun__" + std::string(1, '\0') + good + end + close },
        { "no end marker", begin + good + close },
        { "no terminator", begin + good + end },
        { "a symbol without a value", begin + good + symbol + std::string(1, '\0') + end + close },
        { "a value that is no number", begin + entry(symbol, "abc") + end + close },
        { "a number followed by text", begin + entry(symbol, "1.5x") + end + close },
        { "a comma-decimal number", begin + entry(symbol, "1,5") + end + close },
        { "a number beyond the float range", begin + entry(symbol, "1e39") + end + close },
        { "an empty value", begin + entry(symbol, "") + end + close },
        { "an empty symbol", begin + entry("", "1.5") + end + close },
        { "a field running into the end", begin + symbol },
        { "bytes after the terminator", begin + good + end + close + "more" },
        { "a begin marker twice", begin + begin + good + end + close },
        { "a framework state section", begin + entry("__dpf_state_begin__", "1") + good + end + close },
    };
    // Each case is tried whole and split into 3-byte pieces.
    for (const auto& [what, text] : cases)
        for (size_t chunk : { size_t(0), size_t(3) })
            expectRejected(*p, bytesOf(text), chunk, what);

    // The same frame, well formed, loads.
    ASSERT_TRUE(p->loadState(bytesOf(begin + good + end + close)));
    // The comparison is exact because 1.5 is exactly representable in both float and double.
    EXPECT_EQ(p->getValue(last.id), 1.5);
}

// While the audio thread runs the engine, a save writes the same bytes as
// when it does not, and a load reaches the engine with the next block.
TEST_P(State, SaveAndLoadWhileProcessing)
{
    std::mt19937 rng(23);
    auto a = open();
    ASSERT_TRUE(a);
    // Random in-range values with a fixed seed, so the state differs from the defaults and reruns
    // match.
    ASSERT_TRUE(a->flush(randomInRange(*a, rng)));
    ASSERT_TRUE(startAudio(*a, 48000, 64));
    GuardedStereo block(64);
    block.fillNoise(1);
    // One block runs before the save, so the engine is live when it writes.
    ASSERT_EQ(a->process(block.in(), block.out(), 64), CLAP_PROCESS_CONTINUE);
    const Bytes whileProcessing = save(*a);
    a->stopProcessing();
    EXPECT_EQ(save(*a), whileProcessing);

    auto b = open();
    ASSERT_TRUE(b);
    ASSERT_TRUE(startAudio(*b, 48000, 64));
    // The load happens with audio running; the block after it must carry the values into the
    // engine, and the saves before and after stopping must match.
    ASSERT_TRUE(b->loadState(whileProcessing));
    ASSERT_EQ(b->process(block.in(), block.out(), 64), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(save(*b), whileProcessing);
    b->stopProcessing();
    EXPECT_EQ(save(*b), whileProcessing);
}

TEST_P(State, SaveLoadSaveIsByteIdenticalThroughSmallChunks)
{
    // Size 1 and the primes cut the markers, symbols and values at many different offsets.
    const size_t chunks[] = { 0, 1, 2, 3, 5, 7, 11, 13, 31, 127, 509, 4093 };
    std::mt19937 rng(17);
    // One rng serves all rounds, so each round draws different values.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        auto a = open();
        ASSERT_TRUE(a);
        ASSERT_TRUE(a->flush(randomInRange(*a, rng)));
        const Bytes reference = save(*a);
        const auto saved = entries(reference);
        ASSERT_FALSE(saved.empty());
        for (size_t chunk : chunks)
        {
            SCOPED_TRACE(testing::Message() << "chunk " << chunk);
            EXPECT_EQ(save(*a, chunk), reference);
            auto b = open();
            ASSERT_TRUE(b);
            ASSERT_TRUE(b->loadState(reference, chunk)) << b->lastError();
            EXPECT_EQ(save(*b, chunk), reference);
            // Each saved value arrived as the number written.
            for (const host::ParamInfo& info : b->params())
                for (const auto& [symbol, text] : saved)
                {
                    if (symbol == info.module)
                    {
                        // The engine keeps floats, so the expected value is the text narrowed to
                        // float. For example, "0.1" is expected as 0.100000001490116. Parameters
                        // without a saved entry are not checked.
                        EXPECT_EQ(b->getValue(info.id), static_cast<double>(static_cast<float>(numberIn(text))))
                            << symbol << " = " << text;
                    }
                }
        }
    }
}

// Hosts mark a project modified when a plug-in rescans after a load: only a
// load that changed a value may ask, and only for the values.
TEST_P(State, LoadRescansValuesOnlyWhenOneChanged)
{
    auto p = openBusy();
    ASSERT_TRUE(p);
    const Bytes busy = save(*p);
    // Reads the host's record anew each time; the record grows across the test, so the later
    // checks count every request since the instance opened.
    const auto rescans = [&] { return p->hostCalls().paramsRescanFlags; };

    // Reloading the state the instance already holds changes nothing, so no rescan may be
    // requested.
    ASSERT_TRUE(p->loadState(busy));
    EXPECT_TRUE(rescans().empty()) << "a load that changed nothing asked for a rescan";

    auto fresh = open();
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(p->loadState(save(*fresh)));
    // Loading the defaults changes the busy values, so exactly one request is expected, carrying
    // only the values flag.
    EXPECT_EQ(rescans(), std::vector<uint32_t> { CLAP_PARAM_RESCAN_VALUES });
    EXPECT_EQ(parameterValues(*p), parameterValues(*fresh));

    expectRejected(*p, Bytes { 0xFE }, 0, "a lone terminator");
    EXPECT_EQ(rescans().size(), 1u) << "a rejected load asked for a rescan";
}

TEST_P(State, SaveReportsAFailingStream)
{
    auto p = openBusy();
    ASSERT_TRUE(p);
    const Bytes reference = save(*p);
    // The extension is called directly, so the streams below reach the plug-in unchanged.
    const auto* state = p->pluginExtension<clap_plugin_state_t>(CLAP_EXT_STATE);
    ASSERT_NE(state, nullptr);

    // Three bytes per call all the way: everything arrives.
    FailingOut slow(SIZE_MAX, -1);
    EXPECT_TRUE(state->save(p->plugin(), &slow.stream));
    EXPECT_EQ(slow.taken, reference);

    // The limit of 0 fails on the first write. A return of 0 after 10 bytes must count as a
    // failure, not as a retry forever, and the last case loses only the final byte.
    const struct { const char* what; size_t limit; int64_t failure; } cases[] = {
        { "fails at once", 0, -1 },
        { "fails after 10 bytes", 10, -1 },
        { "stops taking bytes after 10", 10, 0 },
        { "fails before the last byte", reference.size() - 1, -1 },
    };
    for (const auto& c : cases)
    {
        FailingOut out(c.limit, c.failure);
        EXPECT_FALSE(state->save(p->plugin(), &out.stream)) << c.what;
    }
}

TEST_P(State, LoadReportsAFailingStream)
{
    // The state comes from a busy instance, so a partial load into the fresh instance below would
    // show up as changed values.
    const Bytes saved = save(*openBusy());
    auto p = open();
    ASSERT_TRUE(p);
    const auto* state = p->pluginExtension<clap_plugin_state_t>(CLAP_EXT_STATE);
    ASSERT_NE(state, nullptr);
    const std::vector<double> before = parameterValues(*p);
    // The full size is included: every byte arrives, but the next read returns -1, so the load
    // must still fail.
    for (size_t limit : { size_t(0), size_t(10), saved.size() / 2, saved.size() - 1, saved.size() })
    {
        FailingIn in(saved, limit);
        EXPECT_FALSE(state->load(p->plugin(), &in.stream)) << "error after " << limit << " bytes";
        EXPECT_EQ(parameterValues(*p), before);
    }
}

TEST_P(State, FrameworkSavedStateLoadsUnchanged)
{
    const Bytes old = fixture();
    ASSERT_FALSE(old.empty());
    // Sizes 1 and 7 split the fixture's fields at many offsets, and 509 spans several fields per
    // piece.
    for (size_t chunk : { size_t(0), size_t(1), size_t(7), size_t(509) })
    {
        SCOPED_TRACE(chunk);
        auto p = open();
        ASSERT_TRUE(p);
        ASSERT_TRUE(p->loadState(old, chunk)) << p->lastError();
        expectFixtureValues(*p);
        // Our save writes the framework's format, byte for byte.
        EXPECT_EQ(save(*p, chunk), old);
    }
}

TEST_P(State, CommaDecimalLocaleChangesNoLoadedValue)
{
    // Both reference states are read or saved before the comma locale is set up, so they serve as
    // the bytes written without comma decimals.
    const Bytes old = fixture();
    ASSERT_FALSE(old.empty());
    auto busy = openBusy();
    ASSERT_TRUE(busy);
    const Bytes busyState = save(*busy);
    const std::vector<double> busyValues = parameterValues(*busy);

    CommaLocale locale;
    if (!locale.active())
        GTEST_SKIP() << "no comma-decimal locale: " << locale.why();
    // Without these checks a locale that did not really switch the C library's number format would
    // pass without testing anything; 16 chars hold "3,5" with room to spare.
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 3.5);
    ASSERT_STREQ(text, "3,5") << "the locale does not write decimal commas";
    ASSERT_EQ(std::atof("0,25"), 0.25) << "the locale does not read decimal commas";

    for (size_t chunk : { size_t(0), size_t(3) })
    {
        SCOPED_TRACE(chunk);
        auto p = open();
        ASSERT_TRUE(p);
        ASSERT_TRUE(p->loadState(old, chunk)) << p->lastError();
        expectFixtureValues(*p);
        // The save must keep the decimal point under the comma locale, giving the fixture's bytes
        // exactly.
        EXPECT_EQ(save(*p, chunk), old);

        auto q = open();
        ASSERT_TRUE(q);
        // The busy state must load and save back byte for byte under the comma locale too.
        ASSERT_TRUE(q->loadState(busyState, chunk)) << q->lastError();
        EXPECT_EQ(parameterValues(*q), busyValues);
        EXPECT_EQ(save(*q, chunk), busyState);
    }
}
