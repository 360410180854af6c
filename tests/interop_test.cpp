// The wire codec against libprotobuf (a test oracle only): random messages of every registered
// type, built by reflection from the embedded descriptors, must decode with our codec and encode
// back to libprotobuf's bytes, and our bytes must parse in libprotobuf to the same message.
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>

#include "korvo/api/core/v2/registry.h"
#include "tests/descriptor_pool.h"
#include "tests/helpers.h"

namespace korvo::core::v2 {
namespace {

using korvo::testing::Hex;

namespace pb = google::protobuf;

// libprotobuf's encoding, with map entries sorted by key (the order our maps keep).
std::string Serialize(const pb::Message& m) {
  std::string out;
  {
    // The streams need their own block: the coded stream hands back unused buffer space when it is
    // destroyed, and only then does the string have its final length.
    pb::io::StringOutputStream stream(&out);
    pb::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    EXPECT_TRUE(m.SerializeToCodedStream(&coded));
  }
  return out;
}

// Random messages that set every kind of field the schemas use: scalars at their extremes,
// strings and bytes (empty ones too), nested records, lists, maps and unknown fields of every
// wire type. Records held by value are always set, as our writer always writes them.
class Generator {
 public:
  // Keeps a reference to the pool, which must outlive the generator. The seed alone decides the
  // random choices, so a failing message can be made again.
  Generator(const pb::DescriptorPool& pool, uint64_t seed) : pool_(pool), rng_(seed) {}

  void Fill(pb::Message& m) {
    const pb::Descriptor& d = *m.GetDescriptor();
    const pb::Reflection& r = *m.GetReflection();
    for (int i = 0; i < d.field_count(); ++i) {
      const pb::FieldDescriptor* f = d.field(i);
      // Must come before the is_repeated branch, because libprotobuf counts a map field as
      // repeated too.
      if (f->is_map()) {
        // A set, so that no key is added twice: a map keeps one value per key, and a second entry
        // would make the two encodings differ. Fewer keys than drawn may remain.
        std::set<std::string> keys;
        for (int n = Count(); n > 0; --n) keys.insert(Text());
        for (const std::string& key : keys) {
          pb::Message* entry = r.AddMessage(&m, f);
          const pb::Reflection& er = *entry->GetReflection();
          const pb::FieldDescriptor* value = f->message_type()->map_value();
          er.SetString(entry, f->message_type()->map_key(), key);
          if (value->type() == pb::FieldDescriptor::TYPE_MESSAGE) {
            Fill(*er.MutableMessage(entry, value));
          } else {
            // Map values other than messages are taken to be strings, as keys are. A schema with a
            // map to numbers would need a branch here, since libprotobuf aborts on a setter of the
            // wrong type.
            er.SetString(entry, value, Text());
          }
        }
      } else if (f->is_repeated()) {
        for (int n = Count(); n > 0; --n) {
          if (f->type() == pb::FieldDescriptor::TYPE_MESSAGE) {
            Fill(*r.AddMessage(&m, f));
          } else {
            // Only strings and bytes are handled as list elements besides messages; a list of
            // numbers would need its own Add call.
            r.AddString(&m, f, f->type() == pb::FieldDescriptor::TYPE_BYTES ? Blob() : Text());
          }
        }
      } else if (f->type() == pb::FieldDescriptor::TYPE_MESSAGE) {
        // Asking for the mutable message already makes it present, so a record for which Fill sets
        // nothing is still encoded, with length 0. Nullable ones are absent in about 40 of 100
        // cases, which covers the null state.
        if (!Nullable(f) || Chance(60)) Fill(*r.MutableMessage(&m, f));
      } else if (Chance(70)) {
        SetScalar(m, r, f);
      }
    }
    if (Chance(25)) AddUnknown(*r.MutableUnknownFields(&m), d, 2);
  }

  // Stays true once a NaN was produced at any depth, since nested records are filled by this same
  // generator. The caller needs it because NaN defeats comparison by value.
  bool has_nan() const { return has_nan_; }

 private:
  bool Chance(int percent) { return static_cast<int>(rng_() % 100) < percent; }
  // From 0 to 3, so that empty lists and maps come up as well.
  int Count() { return static_cast<int>(rng_() % 4); }
  template <class T>
  T Pick(std::initializer_list<T> values) {
    return values.begin()[rng_() % values.size()];
  }

  // The answer is kept per field descriptor, so the options are read once for each field. The
  // pointers stay valid as keys because the pool owns the descriptors.
  bool Nullable(const pb::FieldDescriptor* f) {
    auto it = nullable_.find(f);
    if (it == nullable_.end())
      it = nullable_.emplace(f, testing::GeneratorOptions(pool_, f->options()).Bool("korvo.options.nullable"))
               .first;
    return it->second;
  }

  // Valid UTF-8 (libprotobuf refuses other proto3 strings), empty at times.
  std::string Text() {
    // The pieces cover UTF-8 sequences of one to four bytes, along with quotes, a backslash and
    // control characters.
    static const char* const kPieces[] = {"a",  "Z",  "0",    " ", "_", "<&>", "\"",
                                          "\\", "\n", "\x7f", "é", "€", "😀"};
    std::string s;
    for (int n = static_cast<int>(rng_() % 6); n > 0; --n) s += kPieces[rng_() % std::size(kPieces)];
    if (Chance(5)) s.append(200, 'x');  // a length of two varint bytes
    return s;
  }
  std::string Blob() {
    std::string s(rng_() % 6, '\0');
    for (char& c : s) c = static_cast<char>(rng_());
    return s;
  }

  // B is the unsigned integer of F's size, as bit_cast requires. Half of the draws are raw bit
  // patterns, which reach values the fixed list does not name.
  template <class F, class B>
  F RandomFloat() {
    F v;
    switch (rng_() % 4) {
      case 0:
        v = Pick<F>({F(1), F(-0.5), F(0.1), std::numeric_limits<F>::max(),
                     std::numeric_limits<F>::denorm_min(), std::numeric_limits<F>::infinity(),
                     -std::numeric_limits<F>::infinity()});
        break;
      case 1:
        v = std::numeric_limits<F>::quiet_NaN();
        break;
      default:
        v = std::bit_cast<F>(static_cast<B>(rng_()));
    }
    if (v == 0) v = F(2);  // -0 is not written by our writer; 0 is not set at all
    // Tested after the switch because a random bit pattern can be a NaN too, not only the value
    // from case 1.
    if (std::isnan(v)) has_nan_ = true;
    return v;
  }

  void SetScalar(pb::Message& m, const pb::Reflection& r, const pb::FieldDescriptor* f) {
    using L32 = std::numeric_limits<int32_t>;
    using L64 = std::numeric_limits<int64_t>;
    switch (f->type()) {
      case pb::FieldDescriptor::TYPE_STRING:
        r.SetString(&m, f, Text());
        break;
      case pb::FieldDescriptor::TYPE_BYTES:
        r.SetString(&m, f, Blob());
        break;
      case pb::FieldDescriptor::TYPE_BOOL:
        r.SetBool(&m, f, Chance(50));
        break;
      case pb::FieldDescriptor::TYPE_INT32:
        // The list aims at the varint edges: 127 is the last value of one byte, 128 the first of
        // two, and negative values take ten.
        r.SetInt32(&m, f,
                   Pick<int32_t>({-1, 1, 127, 128, L32::min(), L32::max(), static_cast<int32_t>(rng_())}));
        break;
      case pb::FieldDescriptor::TYPE_INT64:
        r.SetInt64(&m, f, Pick<int64_t>({-1, 300, L64::min(), L64::max(), static_cast<int64_t>(rng_())}));
        break;
      case pb::FieldDescriptor::TYPE_UINT32:
        r.SetUInt32(&m, f, Pick<uint32_t>({1, 100, 0xFFFFFFFFu, static_cast<uint32_t>(rng_())}));
        break;
      case pb::FieldDescriptor::TYPE_DOUBLE:
        r.SetDouble(&m, f, RandomFloat<double, uint64_t>());
        break;
      case pb::FieldDescriptor::TYPE_FLOAT:
        r.SetFloat(&m, f, RandomFloat<float, uint32_t>());
        break;
      default:
        // A scalar type without a case fails the test, so a new kind of field in the schemas
        // cannot go untested unnoticed.
        ADD_FAILURE() << "no generator for " << f->full_name();
    }
  }

  void AddUnknown(pb::UnknownFieldSet& set, const pb::Descriptor& d, int depth) {
    for (int n = 1 + Count(); n > 0; --n) {
      const int number = 1000 + static_cast<int>(rng_() % 50);
      // A number the schema declares would be parsed as that field and not as an unknown one, so
      // it is skipped; a round may therefore add fewer fields than it counts.
      if (d.FindFieldByNumber(number) != nullptr) continue;
      switch (rng_() % 5) {
        case 0:
          set.AddVarint(number, rng_());
          break;
        case 1:
          set.AddFixed32(number, static_cast<uint32_t>(rng_()));
          break;
        case 2:
          set.AddFixed64(number, rng_());
          break;
        case 3:
          set.AddLengthDelimited(number, Blob());
          break;
        default:
          // Each group uses up one level, so a start at 2 allows groups inside groups and then
          // stops. At depth 0 this draw adds nothing.
          if (depth > 0) AddUnknown(*set.AddGroup(number), d, depth - 1);
      }
    }
  }

  const pb::DescriptorPool& pool_;
  std::mt19937_64 rng_;
  std::map<const pb::FieldDescriptor*, bool> nullable_;
  bool has_nan_ = false;
};

// The pool and the factory are static because they are built once and shared by the tests of the
// suite.
class InteropTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    pool_ = testing::BuildKorvoPool(&error).release();
    ASSERT_NE(pool_, nullptr) << error;
    factory_ = new pb::DynamicMessageFactory(pool_);
  }
  static void TearDownTestSuite() {
    // The factory goes first, as its message types refer to descriptors in the pool. Messages made
    // by it must be gone before that too. After a failed setup the pointers are null, and delete
    // accepts them.
    delete factory_;
    delete pool_;
    factory_ = nullptr;
    pool_ = nullptr;
  }

  static std::unique_ptr<pb::Message> New(const MessageType& type) {
    const pb::Descriptor* d = pool_->FindMessageTypeByName(std::string(type.full_name));
    EXPECT_NE(d, nullptr) << type.full_name;
    // An unknown type is recorded as a failure and returned as null, so callers check the pointer
    // before use.
    return d == nullptr ? nullptr : std::unique_ptr<pb::Message>(factory_->GetPrototype(d)->New());
  }

  static pb::DescriptorPool* pool_;
  static pb::DynamicMessageFactory* factory_;
};

pb::DescriptorPool* InteropTest::pool_ = nullptr;
pb::DynamicMessageFactory* InteropTest::factory_ = nullptr;

TEST_F(InteropTest, RandomMessagesOfEveryTypeRoundTripBothWays) {
  // Declared before the differencer, which only borrows it, so that it is destroyed after it.
  // Without the NaN setting a message holding a NaN would differ from its own copy.
  pb::util::DefaultFieldComparator comparator;
  comparator.set_treat_nan_as_equal(true);
  pb::util::MessageDifferencer differencer;
  differencer.set_field_comparator(&comparator);

  constexpr int kIterations = 60;
  ASSERT_FALSE(MessageTypes().empty());
  for (const MessageType* type : MessageTypes()) {
    for (int i = 0; i < kIterations; ++i) {
      SCOPED_TRACE(std::string(type->full_name) + " #" + std::to_string(i));
      std::unique_ptr<pb::Message> theirs = New(*type);
      ASSERT_NE(theirs, nullptr);
      // The seed depends on the iteration alone, so the type and number in the trace are enough to
      // repeat a failure.
      Generator gen(*pool_, 0x6b6f72766fULL * 1000 + static_cast<uint64_t>(i));
      gen.Fill(*theirs);
      const std::string expected = Serialize(*theirs);

      // First direction: our codec reads libprotobuf's bytes and must write the very same ones,
      // unknown fields included. The hexadecimal form keeps a mismatch readable.
      DynamicRecord ours(*type);
      const Error err = ours.Unmarshal(expected);
      ASSERT_FALSE(err) << err.message() << "\n" << theirs->ShortDebugString();
      const std::string written = ours.Marshal();
      ASSERT_EQ(Hex(written), Hex(expected)) << theirs->ShortDebugString();

      // Second direction: libprotobuf parses our bytes, and the result is compared field by field
      // and by its encoding.
      std::unique_ptr<pb::Message> back = New(*type);
      ASSERT_TRUE(back->ParseFromString(written));
      std::string diff;
      // Must be set before Compare, and again in each round, because the differencer keeps a
      // pointer to a string that lives only for this one.
      differencer.ReportDifferencesToString(&diff);
      EXPECT_TRUE(differencer.Compare(*theirs, *back)) << diff;
      EXPECT_EQ(Serialize(*back), written);

      DynamicRecord again(*type);
      ASSERT_FALSE(again.Unmarshal(written));
      // Equal is false for a record with a NaN even when both copies agree; the comparison of
      // bytes below covers those.
      if (!gen.has_nan()) {
        EXPECT_TRUE(again.Equal(ours));
      }
      EXPECT_EQ(again.Marshal(), written);
    }
  }
}

}  // namespace
}  // namespace korvo::core::v2
