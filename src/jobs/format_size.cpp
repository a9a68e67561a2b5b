#include "jobs/job_settings.h"
