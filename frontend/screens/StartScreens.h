#pragma once
// Makes the start, sign-in and settings screens known to the state machine
// by screen name (before its Init).
namespace ZORVA {

void RegisterStartScreenClasses();

}  // namespace ZORVA
