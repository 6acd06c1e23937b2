// In-app purchases: the store state machine, the store events and the
// product and purchase tables, driven through the script functions and the
// back-end entries a store would call.
#include "Function_Fixture.h"
#include "DS/DS_Services.h"
#include "Networking/Net_IAP.h"
#include "Networking/Net_Services.h"
#include "support/Support_Console.h"
#include "support/Support_Game.h"

namespace
{
// Both ends of a test call IAP_Reset, because the store state, the product table and the purchase
// table outlive a single test and would carry over into the next one.
class IAPTest : public FunctionTest
{
  protected:
    void SetUp() override
    {
        FunctionTest::SetUp();
        int id;
        // Registration happens only when a name from the group is absent, so a second test in the
        // same process does not register the group again.
        if (!Function_Find("iap_activate", &id)) InitIAPFunctions();
        if (!Function_Find("ds_map_create", &id)) InitDataStructureFunctions();
        IAP_Reset();
    }
    void TearDown() override
    {
        IAP_Reset();
        FunctionTest::TearDown();
    }
    // The store answers the activation: available.
    void MakeStoreAvailable()
    {
        // Two products are loaded: the first has no id field and is known by its key, gold; the
        // second is keyed gems but known by its id, gem.
        Number("return "
               "iap_activate('{\"gold\":{\"title\":\"Gold\",\"price\":1.5},\"gems\":{\"id\":\"gem\"}}');");
        // The order matters: the first pump delivers the unavailable answer that the activation
        // itself queued. If the status 0 came before it, the queued answer would be handled last
        // and could undo it.
        IAP_PumpEvents(); // this platform's answer: unavailable
        IAP_OnStoreStatus(0);
        IAP_PumpEvents();
        // A failing ASSERT leaves only this helper, not the calling test, which then goes on with
        // the store in the wrong state.
        ASSERT_EQ(IAP_StoreState(), 1);
    }
};
} // namespace

TEST_F(IAPTest, ActivationOnThisPlatformEndsUnavailable)
{
    ScopedDebugCapture capture;
    // Before any activation the status is -2. It then becomes 0 while the answer is pending, and
    // -1 once the pump has handled the answer.
    EXPECT_EQ(Number("return iap_status();"), -2);
    // A product list may also be a ds_list of ds_maps, one map for each product, instead of JSON
    // text.
    Number("global.l = ds_list_create(); var m; m = ds_map_create(); ds_map_add(m, 'id', 'gold');"
           "ds_map_add(m, 'price', 2); ds_map_add(m, 'itemType', 'Consumable'); ds_list_add(global.l, m);"
           "iap_activate(global.l); return 0;");
    EXPECT_EQ(Number("return iap_store_status();"), 0);
    IAP_PumpEvents();
    EXPECT_EQ(Number("return iap_status();"), -1);
    // The price went in as the number 2 and comes back as the text 2.00, so it can be joined to
    // the other strings. The final 0 says that no store details have confirmed the product.
    EXPECT_EQ(Text("var d; d = ds_map_create(); iap_product_details('gold', d);"
                   "return ds_map_find_value(d, 'price') + ' ' + ds_map_find_value(d, 'type') + ' '"
                   "+ string(ds_map_find_value(d, 'verified'));"),
              "2.00 Consumable 0");
    // With the store unavailable a known product still gets 0 and the refusal shows only on the
    // console, while an unknown product gets -1. The return value alone therefore does not tell
    // whether a purchase was started.
    EXPECT_EQ(Number("return iap_acquire('gold', 'payload');"), 0);
    EXPECT_EQ(Number("return iap_acquire('silver', 'payload');"), -1);
    EXPECT_NE(capture.console.text.find("BILLING: Request ignored; Store is not available\n"),
              std::string::npos);
    EXPECT_NE(capture.console.text.find("BILLING(R): Error, product silver does not exist\n"),
              std::string::npos);
}

TEST_F(IAPTest, JsonProductsAndTheirIds)
{
    MakeStoreAvailable();
    // Products keep the order of the JSON text, and the trailing 2 is the size of the list.
    EXPECT_EQ(Text("var l; l = ds_list_create(); iap_enumerate_products(l);"
                   "return ds_list_find_value(l, 0) + ',' + ds_list_find_value(l, 1) + ',' + "
                   "string(ds_list_size(l));"),
              "gold,gem,2");
    ScopedDebugCapture capture;
    // The store is in state 1 here, so this empty product set is refused and does not replace the
    // two products already loaded. The ruby check at the end counts on that.
    Number("return iap_activate('{}');");
    EXPECT_EQ(capture.console.text, "BILLING: Activate request ignored; Store has already loaded\n");
    // The store's details verify a product; an unknown id is appended.
    IAP_OnProductDetails(
        "{\"PRODUCTID\":\"gem\",\"title\":\"Gem\",\"price\":\"$1\",\"price_currency_code\":\"X\"}");
    // An id that matches no loaded product adds a third entry, which the last line of the test
    // counts.
    IAP_OnProductDetails("{\"productId\":\"ruby\"}");
    IAP_PumpEvents();
    // Index 1 is gem, the second product. The upper-case PRODUCTID key was accepted, and the text
    // is Gem, then the price $1, then verified 1, which makes Gem$11.
    EXPECT_EQ(Text("var d; d = ds_map_create(); iap_product_details(1, d);"
                   "return ds_map_find_value(d, 'title') + ds_map_find_value(d, 'price')"
                   " + string(ds_map_find_value(d, 'verified'));"),
              "Gem$11");
    EXPECT_EQ(Number("var l; l = ds_list_create(); iap_enumerate_products(l); return ds_list_size(l);"), 3);
}

TEST_F(IAPTest, RequestsWaitForTheStoreAndEventsFillTheTables)
{
    MakeStoreAvailable();
    ScopedDebugCapture capture;
    EXPECT_EQ(Number("return iap_acquire('gold', 'p1');"), 0);
    // State 2 means a request is under way; a further request is then held back instead of being
    // sent.
    EXPECT_EQ(IAP_StoreState(), 2);
    Number("iap_consume('gold'); return 0;"); // deferred behind the purchase
    // The product id arrives in capitals and is stored as it came, so the later lookups use GOLD.
    // The time 1234.9 is cut to 1234, not rounded to 1235.
    IAP_OnPurchase("{\"orderId\":\"o1\",\"productId\":\"GOLD\",\"purchaseToken\":\"t1\",\"purchaseState\":0,"
                   "\"purchaseTime\":1234.9,\"purchaseIndex\":0,\"response\":7}");
    // Malformed text is logged and dropped; the valid purchase queued before it is still processed
    // by the same pump.
    IAP_OnPurchase("{not json");
    IAP_PumpEvents();
    // The purchase settles the store; the deferred consume goes out next.
    EXPECT_EQ(IAP_StoreState(), 2);
    EXPECT_EQ(
        Text("var d; d = ds_map_create(); iap_purchase_details('o1', d);"
             "return ds_map_find_value(d, 'product') + ' ' + ds_map_find_value(d, 'token') + ' '"
             "+ string(ds_map_find_value(d, 'status')) + ' ' + string(ds_map_find_value(d, 'time')) + ' '"
             "+ string(ds_map_find_value(d, 'response'));"),
        "GOLD t1 0 1234 7");
    EXPECT_EQ(Number("return iap_is_purchased('GOLD');"), 1);
    // The flag is the text TRUE, not a JSON boolean, and is accepted in capitals.
    IAP_OnConsume("{\"productId\":\"GOLD\",\"token\":\"t1\",\"consumed\":\"TRUE\"}");
    IAP_PumpEvents();
    EXPECT_EQ(Number("return iap_is_purchased('GOLD');"), 0);
    EXPECT_EQ(Number("var d; d = ds_map_create(); return iap_purchase_details(0, d);"), 0);
    // The whole console text is compared, so the order of the lines is checked too: deferral,
    // malformed data, deferred request, consumption, invalidation.
    EXPECT_EQ(capture.console.text, "BILLING: Request deferred, store isn't available right now\n"
                                    "BILLING: FATAL ERROR Purchase data malformed {not json\n"
                                    "BILLING: Executing deferred request=2\n"
                                    "BILLING(R): Product GOLD has been consumed\n"
                                    "BILLING(R): Invalidating purchase 0\n");
    // Nothing is waiting any more, so the store accepts requests again.
    EXPECT_EQ(IAP_StoreState(), 1);
}

TEST_F(IAPTest, MisuseIsReported)
{
    // Values such as power(10, 300) lie far outside the integer range and must be handled without
    // a crash when used as an index or a list id.
    struct Case
    {
        const char* source;
        const char* error;
        bool fatal;
    } cases[] = {
        {"iap_acquire(1, 'p')", "Illegal argument to iap_acquire() - product_id must be a string", false},
        {"iap_consume(2)", "Illegal argument to iap_consume() - product_id must be a string", false},
        {"iap_enumerate_products(999)", "Data structure with index does not exist.", false},
        {"iap_enumerate_products(power(10, 300))", "Data structure with index does not exist.", false},
        {"iap_activate(-power(10, 300))", "", false},
        {"iap_purchase_details(power(10, 300), 0)", "", false},
        {"iap_event_queue()", "IAP routine has been deprecated", true},
        {"iap_product_details('none', 0)", "", false},
    };
    for (const Case& c : cases)
    {
        // The string() around the call lets functions with real and text results share one loop.
        m_world.RunText(std::string("return string(") + c.source + ");");
        EXPECT_EQ(Error_FatalShown, c.fatal) << c.source;
        std::string error = Reported();
        // An empty expectation needs its own branch, since searching for an empty string succeeds
        // in any text and would hide an unexpected error.
        if (c.error[0] == 0)
            EXPECT_EQ(error, "") << c.source;
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << c.source << ": " << error;
    }
}

TEST(IAPGame, ActivationRaisesTheStoreEventInTheNextStep)
{
    using namespace zktest;
    // The Create event activates the store, the Step event counts in n and ends the game at 3, and
    // the third event prints what it finds in async_load.
    ObjectSource o{
        "obj_shop",
        false,
        false,
        true,
        0,
        -1,
        {{0, 0, "n = 0; iap_activate('{\"gold\":{}}'); show_debug_message('start ' + string(iap_status()));"},
         {3, 0, "n += 1; if (n == 3) game_end();"},
         {7, 66,
          "show_debug_message('step ' + string(n) + ' type ' + string(ds_map_find_value(async_load, 'type'))"
          " + ' status ' + string(ds_map_find_value(async_load, 'status')) + ' state ' + "
          "string(iap_status()));"}}};
    RunResult r = RunGame(BuildGameOrFail(OneRoomGame({o})));
    ExpectCleanExit(r);
    // The activation is still pending at the start, hence 0. The store event comes after the Step
    // event has raised n to 1, and it comes once, although the game runs on until n is 3.
    EXPECT_EQ(r.output, "start 0\nstep 1 type 0 status -1 state -1\n") << r.console;
}
