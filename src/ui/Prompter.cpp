#include "ui/Prompter.h"
