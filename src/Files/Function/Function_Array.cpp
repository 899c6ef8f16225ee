#include "Files/Function/Function_Array.h"

#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"

void F_array_set_owner(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1)
        return;
    CurrentArrayOwner = static_cast<uint64_t>(Arg_GetInt64(args, 0));
}
