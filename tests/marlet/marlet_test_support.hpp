// What the marlet tests share: decoding a value the test writer built.
#pragma once

#include <utility>

#include <gtest/gtest.h>

#include "marlet/rds.hpp"
#include "tests/support/rds_writer.hpp"

namespace orvex::marlet::testing {

/// The decoded form of `node`; a failure fails the test and gives NULL.
inline RValue decoded(const orvex::test::rds::Node &node) {
  auto value = decode_rds(orvex::test::rds::serialize(node));
  EXPECT_TRUE(value.has_value()) << value.error().message();
  return value ? std::move(*value) : RValue{};
}

} // namespace orvex::marlet::testing
