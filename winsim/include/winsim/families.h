// Every API family of winsim; windows.h includes them all.
#pragma once
