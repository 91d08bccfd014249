// The currency board zone (thread_currency): renders the scenario's rate
// table onto its picture and draws it into the zone (CU_ContentBuffer)
// every two minutes until STATUS is "gotoMenu" or ShowMSG is "YES"; then it
// clears CUCSV_ContentBuffer and returns, which ends its thread.
#pragma once

void thread_currency();
