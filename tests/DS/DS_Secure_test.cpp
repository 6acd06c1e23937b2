// The secure map header: derived from the machine identity only, stable for
// an identity, and the "NOT SUPPORTED" identity when none can be read.
#include "DS/DS_Secure.h"
#include "Host/OS/Registry.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <string>

namespace
{
class SecureHeader : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        host::RegistrySetMachineIdFile(nullptr);
        std::remove(m_path.c_str());
    }
    void UseIdentity(const std::string& id)
    {
        FILE* f = std::fopen(m_path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(id.c_str(), f);
        std::fclose(f);
        host::RegistrySetMachineIdFile(m_path.c_str());
    }
    std::string m_path = ::testing::TempDir() + "/zk_machine_id";
};
} // namespace

TEST_F(SecureHeader, FollowsTheIdentity)
{
    const struct
    {
        const char* id;
        const char* header;
    } cases[] = {
        {"0123456789abcdef0123456789abcdef\n",
         "84fd7b125efd5618d9a6eb3f278c73a6bb6b373958dc8288decfe7c45812329d5f7ebf8ff42557d9"},
        // An empty identity file is an identity that cannot be read.
        {"", "4f635e50bb7743cd1249c4ca17664bdccfb84c8db3f5829a041fda4bb6ce7f093421f604138ece42"},
    };
    for (const auto& c : cases)
    {
        UseIdentity(c.id);
        EXPECT_EQ(DsMap_SecureHeader(), c.header) << c.id;
        EXPECT_TRUE(DsMap_SecureHeaderMatches(c.header, 80));
        EXPECT_FALSE(DsMap_SecureHeaderMatches(c.header, 79));
    }
    host::RegistrySetMachineIdFile("/nonexistent/machine-id");
    EXPECT_EQ(DsMap_SecureHeader(), cases[1].header);
}
