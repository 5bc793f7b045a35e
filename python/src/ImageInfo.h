// ImageInfo: what inspect() returns, a record of the image facts.
#pragma once

#include <pybind11/pybind11.h>

#include "operations/ImageInfo.h"

namespace rvo::python {

// The record itself, bound as it is.
using ImageInfo = operations::ImageInfo;

}  // namespace rvo::python
