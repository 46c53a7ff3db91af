// A tool unit.
#pragma once
