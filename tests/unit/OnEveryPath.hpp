// Engine tests that run once on each vector path this processor has: the
// paths must give the same bits.
#pragma once

#include "VectorPath.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quolva::test {

inline std::vector<VectorPath> pathsHere()
{
    std::vector<VectorPath> paths;
    for (auto p : { VectorPath::Plain, VectorPath::Avx2, VectorPath::Avx512 })
        if (processorHas(p))
            paths.push_back(p);
    return paths;
}

// A test fixture that puts the engines on the path of its parameter.
class OnEveryPath : public ::testing::TestWithParam<VectorPath>
{
protected:
    void SetUp() override { ASSERT_TRUE(useVectorPath(GetParam())); }
    void TearDown() override { useVectorPath(fSaved); }

private:
    VectorPath fSaved = vectorPath();
};

inline std::string pathName(const ::testing::TestParamInfo<VectorPath>& info)
{
    return vectorPathName(info.param);
}

} // namespace quolva::test
