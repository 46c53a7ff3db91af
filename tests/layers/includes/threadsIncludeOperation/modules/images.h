// An operation.
#pragma once
